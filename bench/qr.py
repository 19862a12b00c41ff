#!/usr/bin/python3
"""QR codes on invoices: the host's answer time for a PDF's page image
(Flate and DCT) and for a photo (/api/parse-image), median and 99th
percentile, beside ZXing alone decoding the same pixels in the same run
(build/qr_decode_bench); and the host's peak memory for a photo at the
per-image pixel cap and a PDF at the per-request cap.

Starts the real host on the fixed port, so run it in a private loopback:
  FERROWICK_BIN=build/ferrowick scripts/netns.sh bench/qr.py [ROUNDS]
"""
import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get('FERROWICK_BIN', os.path.join(ROOT, 'build', 'ferrowick'))
LIB_BENCH = os.path.join(os.path.dirname(BIN), 'qr_decode_bench')
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from invoice import PORT, start_host, vm_hwm_kib  # noqa: E402


def post(conn, route, body):
    conn.request('POST', route, body=body)
    res = conn.getresponse()
    data = res.read()
    return res.status, data


def timed(route, path, rounds):
    body = open(path, 'rb').read()
    conn = http.client.HTTPConnection('127.0.0.1', PORT, timeout=120)
    status, data = post(conn, route, body)  # warm-up, and the answer checked
    if status != 200 or b'"qr":[' not in data:
        sys.exit('%s: no code found (%d %s)' % (path, status, data[:80]))
    ms = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        post(conn, route, body)
        ms.append((time.perf_counter() - t0) * 1000)
    conn.close()
    ms.sort()
    return ms[len(ms) // 2], ms[min(len(ms) - 1, int(len(ms) * 0.99))]


def library(path, rounds):
    out = subprocess.run([LIB_BENCH, str(rounds), path], capture_output=True, text=True, check=True).stdout
    f = out.split('\t')
    return f[1], float(f[3].split()[1]), float(f[4].split()[1])


def peak(tmp, route, path):
    """Peak resident memory of a fresh host answering one request, MiB."""
    home = tempfile.mkdtemp(dir=tmp)
    proc = start_host(home)
    try:
        before = vm_hwm_kib(proc.pid)
        conn = http.client.HTTPConnection('127.0.0.1', PORT, timeout=300)
        t0 = time.perf_counter()
        status, data = post(conn, route, open(path, 'rb').read())
        took = time.perf_counter() - t0
        conn.close()
        return before / 1024, vm_hwm_kib(proc.pid) / 1024, status, data[:60], took
    finally:
        proc.kill()
        proc.wait()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    tmp = tempfile.mkdtemp(prefix='ferrowick-qr-bench-')
    try:
        fx = os.path.join(tmp, 'fx')
        subprocess.run([os.path.join(ROOT, 'tests', 'fixtures', 'make_qr.py'), fx], check=True,
                       stderr=subprocess.DEVNULL)
        p = lambda n: os.path.join(fx, n)
        home = tempfile.mkdtemp(dir=tmp)
        proc = start_host(home)
        try:
            rows = [
                ('page image, Flate (scan_png.pdf)', '/api/parse-invoice', p('scan_png.pdf'), p('digital.png')),
                ('page image, DCT (scan_jpeg.pdf)', '/api/parse-invoice', p('scan_jpeg.pdf'), p('photo.jpg')),
                ('photo (photo.jpg)', '/api/parse-image', p('photo.jpg'), p('photo.jpg')),
            ]
            print('QR decode, %d rounds: host request (ms) beside ZXing alone on the same pixels (ms)' % rounds)
            print('%-36s %9s %9s %12s %9s %9s' % ('', 'median', 'p99', 'pixels', 'lib med', 'lib p99'))
            for name, route, path, pixels in rows:
                med, p99 = timed(route, path, rounds)
                size, lmed, lp99 = library(pixels, rounds)
                print('%-36s %9.2f %9.2f %12s %9.2f %9.2f' % (name, med, p99, size, lmed, lp99))
        finally:
            proc.kill()
            proc.wait()

        # At the caps: a 49-megapixel photo (cap 50 per image) and a PDF of
        # three of them (147, cap 150 per request).
        big = os.path.join(tmp, 'big.jpg')
        subprocess.run(['convert', p('photo.jpg'), '-resize', '7000x7000!', '-quality', '85', big], check=True)
        three = os.path.join(tmp, 'three.pdf')
        subprocess.run(['img2pdf', '-o', three, big, big, big], check=True)
        print('\npeak host memory (VmHWM, MiB): idle -> after one request')
        for name, route, path in [('photo 7000x7000 (49 Mpx)', '/api/parse-image', big),
                                  ('PDF of 3 such pages (147 Mpx)', '/api/parse-invoice', three)]:
            before, after, status, data, took = peak(tmp, route, path)
            print('%-32s %7.1f -> %7.1f   %d in %.1f s  %s' % (name, before, after, status, took, data.decode('utf8', 'replace')))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    main()
