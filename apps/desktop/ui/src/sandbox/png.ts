// PNG files encoded in the worker: a worker on the runner's opaque origin cannot read back any
// Blob, so OffscreenCanvas.convertToBlob is no way to get the bytes. Rows are filtered with "Sub"
// (flat areas become zeros) and deflated with the fixed Huffman code, runs as matches at
// distance 1: small and fast rather than the smallest file.

import { PNG_SIGNATURE } from './protocol';

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes: Uint8Array, start: number, end: number): number {
  let c = 0xffffffff;
  for (let i = start; i < end; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

class BitWriter {
  bytes: Uint8Array;
  length = 0;
  private bits = 0;
  private count = 0;

  constructor(capacity: number) {
    this.bytes = new Uint8Array(capacity);
  }

  private grow(extra: number) {
    if (this.length + extra <= this.bytes.length) return;
    const next = new Uint8Array(Math.max(this.bytes.length * 2, this.length + extra));
    next.set(this.bytes.subarray(0, this.length));
    this.bytes = next;
  }

  /** `n` bits of `value`, least significant first. */
  put(value: number, n: number) {
    this.bits |= value << this.count;
    this.count += n;
    while (this.count >= 8) {
      this.grow(1);
      this.bytes[this.length++] = this.bits & 0xff;
      this.bits >>>= 8;
      this.count -= 8;
    }
  }

  /** A Huffman code of `n` bits, most significant first. */
  code(value: number, n: number) {
    let reversed = 0;
    for (let i = 0; i < n; i++) reversed |= ((value >>> i) & 1) << (n - 1 - i);
    this.put(reversed, n);
  }

  flush() {
    if (this.count > 0) this.put(0, 8 - this.count);
  }
}

const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];

function literal(w: BitWriter, symbol: number) {
  if (symbol < 144) w.code(0x30 + symbol, 8);
  else if (symbol < 256) w.code(0x190 + symbol - 144, 9);
  else if (symbol < 280) w.code(symbol - 256, 7);
  else w.code(0xc0 + symbol - 280, 8);
}

/** `data` as a zlib stream of one fixed-Huffman block. */
function zlib(data: Uint8Array): Uint8Array {
  const w = new BitWriter((data.length >>> 2) + 1024);
  w.put(0x78, 8);
  w.put(0x01, 8);
  w.put(1, 1); // the last block
  w.put(1, 2); // fixed Huffman codes
  let i = 0;
  while (i < data.length) {
    let run = 0;
    if (i > 0) while (run < 258 && i + run < data.length && data[i + run] === data[i - 1]) run++;
    if (run >= 3) {
      let k = LENGTH_BASE.length - 1;
      while (LENGTH_BASE[k] > run) k--;
      literal(w, 257 + k);
      if (LENGTH_EXTRA[k]) w.put(run - LENGTH_BASE[k], LENGTH_EXTRA[k]);
      w.code(0, 5); // distance 1
      i += run;
    } else {
      literal(w, data[i]);
      i++;
    }
  }
  literal(w, 256);
  w.flush();
  let a = 1;
  let b = 0;
  for (let j = 0; j < data.length; j++) {
    a = (a + data[j]) % 65521;
    b = (b + a) % 65521;
  }
  const adler = ((b << 16) | a) >>> 0;
  w.put((adler >>> 24) & 0xff, 8);
  w.put((adler >>> 16) & 0xff, 8);
  w.put((adler >>> 8) & 0xff, 8);
  w.put(adler & 0xff, 8);
  return w.bytes.subarray(0, w.length);
}

/**
 * A PNG file of `width` × `height` RGBA pixels: 8-bit RGB when `opaque` (the alpha is dropped),
 * else 8-bit RGBA.
 */
export function encodePng(width: number, height: number, rgba: ArrayLike<number>, opaque: boolean): ArrayBuffer {
  const channels = opaque ? 3 : 4;
  const stride = width * channels;
  const raw = new Uint8Array((stride + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (stride + 1);
    raw[row] = 1; // Sub
    for (let x = 0; x < width; x++) {
      const from = (y * width + x) * 4;
      for (let c = 0; c < channels; c++) {
        const at = row + 1 + x * channels + c;
        const left = x > 0 ? rgba[from - 4 + c] : 0;
        raw[at] = (rgba[from + c] - left) & 0xff;
      }
    }
  }
  const idat = zlib(raw);
  const out = new Uint8Array(8 + 25 + 12 + idat.length + 12);
  const view = new DataView(out.buffer);
  out.set(PNG_SIGNATURE, 0);
  let at = 8;
  const chunk = (type: string, body: Uint8Array) => {
    view.setUint32(at, body.length);
    for (let k = 0; k < 4; k++) out[at + 4 + k] = type.charCodeAt(k);
    out.set(body, at + 8);
    view.setUint32(at + 8 + body.length, crc32(out, at + 4, at + 8 + body.length));
    at += 12 + body.length;
  };
  const header = new Uint8Array(13);
  const hv = new DataView(header.buffer);
  hv.setUint32(0, width);
  hv.setUint32(4, height);
  header.set([8, opaque ? 2 : 6, 0, 0, 0], 8);
  chunk('IHDR', header);
  chunk('IDAT', idat);
  chunk('IEND', new Uint8Array(0));
  return out.buffer;
}
