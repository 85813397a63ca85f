// The screenshot reader against PNGs written here with every filter type.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deflateSync } from 'node:zlib';
import { readPng } from './png.mjs';

function crc32(buf) {
  let c = ~0;
  for (const byte of buf) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}
function chunk(type, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(type, 4, 'latin1');
  body.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
  return out;
}
// Encodes RGBA rows, each with the given filter (computed the way an encoder would).
function encode(width, rows, filters) {
  const stride = width * 4;
  const raw = [];
  rows.forEach((row, y) => {
    const f = filters[y % filters.length];
    const prev = y > 0 ? rows[y - 1] : Buffer.alloc(stride);
    const line = Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= 4 ? row[i - 4] : 0;
      const b = prev[i];
      const c = i >= 4 ? prev[i - 4] : 0;
      const p = a + b - c;
      const pr = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, pr][f];
      line[i] = (row[i] - predictor) & 0xff;
    }
    raw.push(Buffer.from([f]), line);
  });
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(rows.length, 4);
  header[8] = 8;
  header[9] = 6;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(raw))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

test('reads RGBA pixels through every row filter', () => {
  const width = 7;
  const rows = Array.from({ length: 10 }, (_, y) =>
    Buffer.from(Array.from({ length: width * 4 }, (_, i) => (y * 37 + i * 11 + (i % 4) * 60) & 0xff)),
  );
  const png = readPng(encode(width, rows, [0, 1, 2, 3, 4]));
  assert.equal(png.width, width);
  assert.equal(png.height, 10);
  for (let y = 0; y < 10; y++) {
    for (let x = 0; x < width; x++) assert.deepEqual(png.pixel(x, y), [...rows[y].subarray(x * 4, x * 4 + 4)], `${x},${y}`);
  }
  assert.throws(() => readPng(Buffer.from('not a png at all')), /not a PNG/);
});
