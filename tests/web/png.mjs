// Pictures for the browser tests and the web benchmark: PNGs of 8 bits a
// channel (not interlaced) decoded to RGBA, and two frames compared.
import zlib from 'node:zlib';

// The pixels of a PNG (8 bits a channel, not interlaced) as RGBA.
export function decodePng(buf) {
  if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let at = 8, w = 0, h = 0, type = 0, pal = null;
  const idat = [];
  while (at < buf.length) {
    const n = buf.readUInt32BE(at), id = buf.toString('latin1', at + 4, at + 8), d = buf.subarray(at + 8, at + 8 + n);
    if (id === 'IHDR') {
      w = d.readUInt32BE(0); h = d.readUInt32BE(4); type = d[9];
      if (d[8] !== 8 || d[12] !== 0) throw new Error('PNG: only 8-bit, not interlaced');
    } else if (id === 'PLTE') pal = d;
    else if (id === 'IDAT') idat.push(d);
    at += 12 + n;
  }
  const ch = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type];
  const raw = zlib.inflateSync(Buffer.concat(idat)), stride = w * ch, px = Buffer.alloc(w * h * 4);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < h; y++) {
    const f = raw[y * (stride + 1)], row = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= ch ? row[i - ch] : 0, b = prev[i], c = i >= ch ? prev[i - ch] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      row[i] = (row[i] + [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][f]) & 255;
    }
    for (let x = 0; x < w; x++) {
      const o = (y * w + x) * 4, s = x * ch;
      if (type === 3) { px[o] = pal[row[s] * 3]; px[o + 1] = pal[row[s] * 3 + 1]; px[o + 2] = pal[row[s] * 3 + 2]; px[o + 3] = 255; }
      else if (ch <= 2) { px[o] = px[o + 1] = px[o + 2] = row[s]; px[o + 3] = ch === 2 ? row[s + 1] : 255; }
      else { px[o] = row[s]; px[o + 1] = row[s + 1]; px[o + 2] = row[s + 2]; px[o + 3] = ch === 4 ? row[s + 3] : 255; }
    }
    prev = row;
  }
  return { w, h, d: px };
}

// Mean difference per channel and the share of pixels off by more than
// 48 in some channel, of two PNGs of the same size.
export function compare(a, b) {
  const [x, y] = [decodePng(a), decodePng(b)];
  if (x.w !== y.w || x.h !== y.h) return { size: [x.w, x.h, y.w, y.h] };
  let sum = 0, off = 0;
  for (let i = 0; i < x.d.length; i += 4) {
    let worst = 0;
    for (let c = 0; c < 3; c++) {
      const e = Math.abs(x.d[i + c] - y.d[i + c]);
      sum += e;
      if (e > worst) worst = e;
    }
    if (worst > 48) off++;
  }
  return { mean: sum / (x.d.length / 4 * 3), off: off / (x.d.length / 4) };
}
