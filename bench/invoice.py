#!/usr/bin/python3
"""Invoice text extraction: the host's /api/parse-invoice against pdftotext
(poppler-utils) on the same files in the same run, as pages per second and
their ratio; and the host's peak memory while it extracts a 30 MiB PDF.

Starts the real host on the fixed port, so run it in a private loopback:
  FERROWICK_BIN=build/ferrowick scripts/netns.sh bench/invoice.py [COUNT] [ROUNDS]
"""
import glob
import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get('FERROWICK_BIN', os.path.join(ROOT, 'build', 'ferrowick'))
SHARED = os.path.join(ROOT, '..', 'shared', 'fixtures', 'invoices')
PORT = 17654


def start_host(tmp):
    bindir = os.path.join(tmp, 'bin')
    os.makedirs(bindir)
    fake = os.path.join(bindir, 'xdg-open')
    with open(fake, 'w') as f:
        f.write('#!/bin/sh\nexit 0\n')
    os.chmod(fake, 0o755)
    env = dict(os.environ, HOME=tmp, PATH=bindir + ':' + os.environ['PATH'],
               FERROWICK_DATA=os.path.join(tmp, 'data.json'), FERROWICK_BROWSER='1')
    proc = subprocess.Popen([BIN], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(500):
        try:
            c = http.client.HTTPConnection('127.0.0.1', PORT, timeout=5)
            c.request('GET', '/')
            c.getresponse().read()
            c.close()
            return proc
        except OSError:
            time.sleep(0.01)
    proc.kill()
    sys.exit('host did not start')


def page_count(path):
    out = subprocess.run(['qpdf', '--show-npages', path], capture_output=True, text=True)
    return int(out.stdout.strip() or 0)


def post_all(files, rounds):
    conn = http.client.HTTPConnection('127.0.0.1', PORT, timeout=120)
    bodies = [open(f, 'rb').read() for f in files]
    start = time.perf_counter()
    for _ in range(rounds):
        for body in bodies:
            conn.request('POST', '/api/parse-invoice', body=body,
                         headers={'Content-Type': 'application/pdf'})
            res = conn.getresponse()
            res.read()
            if res.status != 200:
                sys.exit('host refused a corpus file: %d' % res.status)
    elapsed = time.perf_counter() - start
    conn.close()
    return elapsed


def pdftotext_all(files, rounds):
    start = time.perf_counter()
    for _ in range(rounds):
        for f in files:
            subprocess.run(['pdftotext', '-q', f, '-'], stdout=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def vm_hwm_kib(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmHWM:'):
                return int(line.split()[1])
    return 0


def big_pdf(path, image_bytes, text_pages):
    """An invoice page with a large embedded image (incompressible bytes),
    then `text_pages` pages of uncompressed text (about 86 KiB each)."""
    objs = [b'<< /Type /Catalog /Pages 2 0 R >>', None]
    kids = []

    def add(body):
        objs.append(body)
        return len(objs)

    def stream(data, extra=b''):
        return b'<< /Length %d%s >>\nstream\n' % (len(data), extra) + data + b'\nendstream'

    image = add(stream(os.urandom(image_bytes), b' /Type /XObject /Subtype /Image /Width 4096 '
                       b'/Height %d /ColorSpace /DeviceGray /BitsPerComponent 8' % (image_bytes // 4096)))
    first = b'q 500 0 0 700 0 0 cm /Im1 Do Q\nBT (\xb7\xa2\xc6\xb1) Tj ET\n'
    pages = [first] + [b''.join(b'BT (line %d of page %d, total 113.00) Tj ET\n' % (i, p)
                                for i in range(2000)) for p in range(text_pages)]
    for n, content in enumerate(pages):
        c = add(stream(zlib.compress(content), b' /Filter /FlateDecode') if n == 0 else stream(content))
        kids.append(add(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] '
                        b'/Resources << /XObject << /Im1 %d 0 R >> >> /Contents %d 0 R >>' % (image, c)))
    objs[1] = b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
        b' '.join(b'%d 0 R' % k for k in kids), len(kids))
    out = bytearray(b'%PDF-1.7\n')
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b'%d 0 obj\n' % i + body + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1)
    out += b''.join(b'%010d 00000 n \n' % o for o in offsets)
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objs) + 1, xref)
    with open(path, 'wb') as f:
        f.write(out)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 60
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    tmp = tempfile.mkdtemp(prefix='ferrowick-bench-')
    try:
        corpus = os.path.join(tmp, 'corpus')
        subprocess.run(['/usr/bin/python3', os.path.join(ROOT, 'tests', 'fixtures', 'make_invoices.py'),
                        '--corpus', corpus, str(count)], check=True)
        files = sorted(glob.glob(os.path.join(corpus, '*.pdf'))) + sorted(glob.glob(os.path.join(SHARED, '*.pdf')))
        pages = sum(page_count(f) for f in files)
        merged = os.path.join(tmp, 'merged.pdf')
        subprocess.run(['qpdf', '--empty', '--pages', *files, '--', merged], check=True)

        proc = start_host(tmp)
        try:
            post_all(files[:3], 1)  # warm-up
            pdftotext_all(files[:3], 1)
            host_t = post_all(files, rounds)
            ref_t = pdftotext_all(files, rounds)
            host_m = post_all([merged], rounds)
            ref_m = pdftotext_all([merged], rounds)

            print('corpus: %d files, %d pages, %d rounds' % (len(files), pages, rounds))
            print('one file per request     host %8.0f pages/s   pdftotext %8.0f pages/s   ratio %.1fx'
                  % (pages * rounds / host_t, pages * rounds / ref_t, ref_t / host_t))
            print('all pages in one file    host %8.0f pages/s   pdftotext %8.0f pages/s   ratio %.1fx'
                  % (pages * rounds / host_m, pages * rounds / ref_m, ref_m / host_m))

            for label, image, text_pages in (('image-heavy', 30 << 20, 0), ('text-heavy', 1 << 20, 340)):
                path = os.path.join(tmp, label + '.pdf')
                big_pdf(path, image, text_pages)
                size = os.path.getsize(path)
                before = vm_hwm_kib(proc.pid)
                t = post_all([path], 1)
                after = vm_hwm_kib(proc.pid)
                print('%-11s %5.1f MiB PDF: host peak resident %6.1f MiB (%.1f MiB before), %.2f s'
                      % (label, size / 2**20, after / 1024, before / 1024, t))
        finally:
            proc.kill()
            proc.wait()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    main()
