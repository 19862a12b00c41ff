// Raw HTTP/1.1 over one socket, so tests control exactly what goes on the wire
// (unclean paths, methods in any case, keep-alive, Host and Origin headers).
'use strict';
const net = require('node:net');
const { PORT } = require('../support/host');

function parseResponses(buf, count, headOnly = false) {
  const out = [];
  let off = 0;
  while (out.length < count) {
    const end = buf.indexOf('\r\n\r\n', off);
    if (end < 0) return null;
    const head = buf.subarray(off, end).toString('latin1').split('\r\n');
    const [, status] = head[0].split(' ');
    const headers = {};
    for (const line of head.slice(1)) {
      const i = line.indexOf(':');
      headers[line.slice(0, i).toLowerCase()] = line.slice(i + 1).trim();
    }
    const code = Number(status);
    const len = headOnly || code === 204 || code === 100 ? 0 : Number(headers['content-length'] || 0);
    if (buf.length < end + 4 + len) return null;
    const body = buf.subarray(end + 4, end + 4 + len);
    off = end + 4 + len;
    if (code !== 100) out.push({ status: code, headers, body, text: body.toString('utf8') });
  }
  return out;
}

/** A keep-alive connection; send() returns the parsed reply to one request. */
async function connect() {
  const sock = net.connect(PORT, '127.0.0.1');
  await new Promise((res, rej) => { sock.once('connect', res); sock.once('error', rej); });
  // Chunks are joined only when a reply can be complete, so a large body
  // does not cost a copy per chunk.
  let chunks = [];
  let size = 0;
  let need = 0;
  let buf = Buffer.alloc(0);
  const joined = () => {
    if (chunks.length > 1 || (chunks.length === 1 && buf !== chunks[0])) { buf = Buffer.concat(chunks, size); chunks = [buf]; }
    return buf;
  };
  let waiter = null;
  let closed = false;
  sock.on('data', (d) => { chunks.push(d); size += d.length; if (waiter && size >= need) waiter(); });
  sock.on('close', () => { closed = true; if (waiter) waiter(); });
  sock.on('error', () => {});
  return {
    sock,
    get closed() { return closed; },
    send(method, target, { headers = {}, body = null, head = false } = {}) {
      const h = { Host: '127.0.0.1:17654', ...headers };
      if (body !== null && h['Content-Length'] === undefined) h['Content-Length'] = Buffer.byteLength(body);
      let req = `${method} ${target} HTTP/1.1\r\n`;
      for (const [k, v] of Object.entries(h)) if (v !== null) req += `${k}: ${v}\r\n`;
      req += '\r\n';
      chunks = []; size = 0; need = 0; buf = Buffer.alloc(0);
      sock.write(req);
      if (body !== null) sock.write(body);
      return new Promise((resolve, reject) => {
        const check = () => {
          const all = joined();
          const r = parseResponses(all, 1, head);
          if (r) { waiter = null; resolve(r[0]); return; }
          if (closed) { reject(new Error('connection closed')); return; }
          const end = all.indexOf('\r\n\r\n');
          const m = end >= 0 && /content-length:\s*(\d+)/i.exec(all.subarray(0, end).toString('latin1'));
          need = m ? end + 4 + Number(m[1]) : 0;
        };
        waiter = check;
        check();
      });
    },
    close() { sock.destroy(); },
  };
}

/** One request on its own connection. */
async function request(method, target, opts = {}) {
  const c = await connect();
  try { return await c.send(method, target, opts); } finally { c.close(); }
}

module.exports = { connect, request };
