// A ZIP archive written by hand, so that every field can be bent (shared by
// the workbook and the import-limit tests).
import zlib from 'node:zlib';

//   members: { name, data, method (8), raw (body as stored), localExtra, flags }
//   opts: comment, cdOffset (added to the directory offset), extraCount
export function zip(members, opts = {}) {
  const parts = [];
  const central = [];
  let offset = 0;
  for (const m of members) {
    const name = Buffer.from(m.name, 'utf8');
    const data = Buffer.isBuffer(m.data) ? m.data : Buffer.from(m.data || '', 'utf8');
    const method = m.method === undefined ? 8 : m.method;
    const body = m.raw || (method === 8 ? zlib.deflateRawSync(data) : data);
    const extra = m.localExtra || Buffer.alloc(0);
    const lh = Buffer.alloc(30);
    lh.writeUInt32LE(0x04034b50, 0);
    lh.writeUInt16LE(m.flags || 0, 6);
    lh.writeUInt16LE(method, 8);
    lh.writeUInt32LE(body.length, 18);
    lh.writeUInt32LE(data.length, 22);
    lh.writeUInt16LE(name.length, 26);
    lh.writeUInt16LE(extra.length, 28);
    parts.push(lh, name, extra, body);
    const ch = Buffer.alloc(46);
    ch.writeUInt32LE(0x02014b50, 0);
    ch.writeUInt16LE(m.flags || 0, 8);
    ch.writeUInt16LE(method, 10);
    ch.writeUInt32LE(body.length, 20);
    ch.writeUInt32LE(data.length, 24);
    ch.writeUInt16LE(name.length, 28);
    ch.writeUInt32LE(offset, 42);
    central.push(ch, name);
    offset += 30 + name.length + extra.length + body.length;
  }
  const cd = Buffer.concat(central);
  const comment = opts.comment || Buffer.alloc(0);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(members.length, 8);
  end.writeUInt16LE(members.length + (opts.extraCount || 0), 10);
  end.writeUInt32LE(cd.length, 12);
  end.writeUInt32LE(offset + (opts.cdOffset || 0), 16);
  end.writeUInt16LE(comment.length, 20);
  return Buffer.concat([...parts, cd, end, comment]);
}

