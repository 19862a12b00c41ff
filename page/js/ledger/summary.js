// Figures of the summary that more than one view shows, so the tiles, the
// donut and the exports agree: the days a daily average divides by, and the
// donut's slices.

function daysInMonth(y, m) {
  return new Date(Date.UTC(y, m, 0)).getUTCDate();
}

function dayNumber(dateStr) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(dateStr || ''));
  return m ? Date.UTC(+m[1], +m[2] - 1, +m[3]) / 86400000 : null;
}

// The days a month's expense is spread over: the days of the month that have
// passed by `todayStr` (today included); the whole month once it is over or
// before it has begun. For every month together (`month` empty): the days
// from the first counted date to the later of today and the last counted
// date. At least 1.
export function averageDays(month, todayStr, firstDate, lastDate) {
  const m = /^(\d{4})-(\d{2})$/.exec(String(month || ''));
  if (m) {
    const y = +m[1];
    const mo = +m[2];
    const whole = daysInMonth(y, mo);
    const t = String(todayStr || '');
    if (t.slice(0, 7) !== month) return whole;
    const d = parseInt(t.slice(8, 10), 10);
    return d >= 1 && d <= whole ? d : whole;
  }
  const first = dayNumber(firstDate);
  if (first === null) return 1;
  const last = Math.max(dayNumber(lastDate) ?? first, dayNumber(todayStr) ?? first);
  return Math.max(1, last - first + 1);
}

// The donut's slices from category sums, largest first: the first `limit` − 1
// categories and one "其他" slice for all the rest, so the ring adds up to the
// whole expense. With `limit` categories or fewer, all of them.
export const REST_SLICE = '其他';

export function donutSlices(cats, limit) {
  const list = cats || [];
  const n = limit || 10;
  if (list.length <= n) return list.slice();
  const top = list.slice(0, n - 1);
  let rest = 0;
  for (let i = n - 1; i < list.length; i++) rest += Number(list[i][1]) || 0;
  return top.concat([[REST_SLICE, rest]]);
}
