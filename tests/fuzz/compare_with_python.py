"""Compares the reader's verdicts on a fuzz corpus with Python's json.

Inputs that are not valid UTF-8, or that hold lone surrogate escapes, are
skipped: Python refuses them where the reader substitutes U+FFFD by design.
Exits non-zero on the first disagreement."""
import json
import os
import subprocess
import sys

checker, corpus = sys.argv[1], sys.argv[2]
files = sorted(os.path.join(corpus, f) for f in os.listdir(corpus))


def python_form(raw):
    try:
        text = raw.decode('utf-8')
    except UnicodeDecodeError:
        return None
    try:
        obj = json.loads(text, parse_constant=lambda c: (_ for _ in ()).throw(ValueError(c)))
    except (ValueError, RecursionError):
        return 'NO'
    if not isinstance(obj, dict) or not all(isinstance(v, str) for v in obj.values()):
        return 'NO'
    try:
        for k, v in obj.items():
            k.encode('utf-8'), v.encode('utf-8')
    except UnicodeEncodeError:
        return None  # lone surrogates
    s = json.dumps(obj, sort_keys=True, separators=(',', ':'), ensure_ascii=False)
    for a, b in (('<', '\\u003c'), ('>', '\\u003e'), ('&', '\\u0026'), ('\u2028', '\\u2028'), ('\u2029', '\\u2029')):
        s = s.replace(a, b)
    return s


checked = 0
for start in range(0, len(files), 200):
    batch = files[start:start + 200]
    out = subprocess.run([checker] + batch, capture_output=True, check=True).stdout
    pos = 0
    for name in batch:
        tab1 = out.index(b'\t', pos)
        tab2 = out.index(b'\t', tab1 + 1)
        size = int(out[tab1 + 1:tab2])
        ours = out[tab2 + 1:tab2 + 1 + size].decode('utf-8')
        pos = tab2 + 1 + size + 1
        raw = open(name, 'rb').read()
        want = python_form(raw)
        if want is None:
            continue
        checked += 1
        if want != ours:
            print(f'disagreement on {name}: python {want[:200]!r}, ours {ours[:200]!r}')
            sys.exit(1)
print(f'{checked} corpus inputs agree with Python ({len(files) - checked} skipped: invalid UTF-8 or lone surrogates)')
