// The search box's index: the searched text of a list of entries (the
// description, the note, and the tags joined by ",") laid end to end in one
// string, so that a search is a few string scans instead of a pass over every
// entry. A piece of text without the separator can only be found inside one
// field, so it finds exactly the entries whose own fields hold it.

const SEP = '\u0000';

function tagText(t) {
  return (Array.isArray(t.tags) ? t.tags : []).join(',');
}

// Whether one entry's fields hold `q` (what the index answers for each entry).
export function entryHas(t, q) {
  return String(t.desc).includes(q) || String(t.note || '').includes(q) || tagText(t).includes(q);
}

// The index of `list` (entries in the order the answers come in).
export function searchIndex(list) {
  const n = list.length;
  const parts = new Array(n);
  const starts = new Float64Array(n + 1);
  let at = 0;
  for (let i = 0; i < n; i++) {
    const t = list[i];
    const s = String(t.desc) + SEP + String(t.note || '') + SEP + tagText(t) + SEP;
    parts[i] = s;
    starts[i] = at;
    at += s.length;
  }
  starts[n] = at;
  return { list, text: parts.join(''), starts };
}

// The entry whose text holds position `pos`, searching from `lo`.
function entryAt(starts, lo, hi, pos) {
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= pos) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// The entries of positions from..to of the indexed list whose fields hold
// `q`, in list order.
export function searchRange(index, q, from = 0, to = index.list.length) {
  const { list, text, starts } = index;
  if (q.includes(SEP)) return list.slice(from, to).filter((t) => entryHas(t, q));
  const out = [];
  const end = starts[to];
  let i = from;
  let pos = text.indexOf(q, starts[from]);
  while (pos >= 0 && pos < end) {
    i = entryAt(starts, i, to - 1, pos);
    out.push(list[i]);
    i++;
    if (i >= to) break;
    pos = text.indexOf(q, starts[i]);
  }
  return out;
}
