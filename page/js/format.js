// Money and date writing. Amounts are doubles; writing them with two decimals
// works on the exact binary value (0.125 is exact and goes up to 0.13, while
// 1.005 is really 1.00499… and stays 1.00), never on x*100, which rounds.

import { state } from './state.js';
import { LANG, LOCALES } from './i18n.js';

// Amounts are written in the display language's digits and grouping.
const FMT_CACHE = {};

// The number with exactly two decimals, an exact half going upward; no
// grouping, no sign of currency. Used by dedupe keys and the exports.
export function fix2(x) {
  const n = Number(x);
  if (!Number.isFinite(n)) return '0.00';
  // toFixed is defined on the exact value with ties to the larger integer,
  // which is this rounding for non-negative numbers below its 1e21 limit;
  // negatives round their halves toward zero here, so they take the long way.
  if (n >= 0 && n < 1e21) return n.toFixed(2);
  return fix2Exact(n);
}

// The same writing worked out on the double's exact binary value, for every
// finite number.
export function fix2Exact(n) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, n);
  const hi = view.getUint32(0);
  const lo = view.getUint32(4);
  const neg = hi >>> 31 === 1;
  const expBits = (hi >>> 20) & 0x7ff;
  let mant = (BigInt(hi & 0xfffff) << 32n) | BigInt(lo);
  let exp;
  if (expBits === 0) {
    exp = -1074;
  } else {
    mant |= 1n << 52n;
    exp = expBits - 1075;
  }
  // |n| = mant * 2^exp exactly; find floor(|n| * 100) and the remainder.
  let cents;
  let num = mant * 100n;
  if (exp >= 0) {
    cents = num << BigInt(exp);
    if (neg) cents = -cents;
  } else {
    const den = 1n << BigInt(-exp);
    let q = num / den;
    const r = num % den;
    if (neg) {
      // -(q + r/den): a half or less goes up toward zero.
      q = -q;
      if (2n * r > den) q -= 1n;
    } else if (2n * r >= den) {
      q += 1n;
    }
    cents = q;
  }
  const minus = cents < 0n;
  let digits = (minus ? -cents : cents).toString().padStart(3, '0');
  return (minus ? '-' : '') + digits.slice(0, -2) + '.' + digits.slice(-2);
}

export function fmtRaw(n) {
  const v = Math.abs(Number(n)) || 0;
  const loc = LOCALES[LANG] || 'zh-CN';
  let f = FMT_CACHE[loc];
  if (!f) {
    try {
      f = new Intl.NumberFormat(loc, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    } catch (e) {
      f = { format: (x) => fix2(x) };
    }
    FMT_CACHE[loc] = f;
  }
  return money(f.format(v));
}

// The yuan sign with digits. Japanese readers take "¥" for the yen, so
// Japanese shows the yuan as they write it themselves: 元 after the figure.
export function money(digits) {
  return LANG === 'ja' ? digits + '元' : '¥' + digits;
}

// An amount as shown, which is masked while the user hides amounts.
export function fmt(n) {
  if (state.settings && state.settings.hideAmounts) return money('•••');
  return fmtRaw(n);
}

// An amount in a few characters where room is short (a phone's calendar
// day): whole yuan below a thousand, then thousands (8.4k) and millions.
export function fmtShort(n) {
  if (state.settings && state.settings.hideAmounts) return money('•••');
  const v = Math.abs(Number(n)) || 0;
  const loc = LOCALES[LANG] || 'zh-CN';
  const one = (x) => new Intl.NumberFormat(loc, { maximumFractionDigits: x < 10 ? 1 : 0 }).format(x);
  if (v < 1000) return money(new Intl.NumberFormat(loc, { maximumFractionDigits: 0 }).format(v));
  if (v < 1e6) return money(one(v / 1000) + 'k');
  return money(one(v / 1e6) + 'M');
}

export function pad2(n) {
  return (n < 10 ? '0' : '') + n;
}

// A local calendar date as YYYY-MM-DD.
export function fmtDate(d) {
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
}

export function today() {
  return fmtDate(new Date());
}
