// The worker's PNG encoder, read back with zlib: the file's chunks and checksums, and the pixels
// it holds, for images that take the literal path, long runs and the opaque form.
import { crc32, inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { encodePng } from './png';

interface Decoded {
  width: number;
  height: number;
  colorType: number;
  pixels: Uint8Array;
}

// Reads a PNG of 8-bit RGB or RGBA with filter "Sub" on every row (what the encoder writes), and
// checks every chunk's CRC on the way.
function decode(buffer: ArrayBuffer): Decoded {
  const bytes = new Uint8Array(buffer);
  expect([...bytes.subarray(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10]);
  const view = new DataView(buffer);
  const chunks: { type: string; body: Uint8Array }[] = [];
  for (let at = 8; at < bytes.length;) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    expect(view.getUint32(at + 8 + length), `${type} CRC`).toBe(crc32(bytes.subarray(at + 4, at + 8 + length)));
    chunks.push({ type, body: bytes.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  expect(chunks.map((c) => c.type)).toEqual(['IHDR', 'IDAT', 'IEND']);
  const header = new DataView(chunks[0].body.buffer, chunks[0].body.byteOffset, 13);
  const width = header.getUint32(0);
  const height = header.getUint32(4);
  const colorType = chunks[0].body[9];
  const channels = colorType === 6 ? 4 : 3;
  const raw = inflateSync(chunks[1].body);
  const stride = width * channels;
  expect(raw.length).toBe((stride + 1) * height);
  const pixels = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    expect(raw[y * (stride + 1)]).toBe(1);
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      pixels[y * stride + x] = (raw[y * (stride + 1) + 1 + x] + left) & 0xff;
    }
  }
  return { width, height, colorType, pixels };
}

function image(width: number, height: number, pixel: (x: number, y: number) => number[]): Uint8Array {
  const out = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) out.set(pixel(x, y), (y * width + x) * 4);
  return out;
}

describe('encodePng', () => {
  let seed = 7;
  const noise = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) & 0xff;
  it.each([
    ['noise', 37, 11, () => [noise(), noise(), noise(), noise()]],
    ['one flat colour (runs longer than 258)', 300, 4, () => [10, 200, 30, 128]],
    ['stripes', 64, 64, (x: number) => (x % 16 < 8 ? [0, 0, 0, 0] : [255, 255, 255, 255])],
    ['a single pixel', 1, 1, () => [1, 2, 3, 4]],
  ])('keeps every RGBA pixel of %s', (_name, width, height, pixel) => {
    const rgba = image(width, height, pixel as (x: number, y: number) => number[]);
    const decoded = decode(encodePng(width, height, rgba, false));
    expect(decoded).toMatchObject({ width, height, colorType: 6 });
    expect(Buffer.from(decoded.pixels).equals(Buffer.from(rgba))).toBe(true);
  });

  it('drops the alpha of an opaque image and keeps its colours', () => {
    const rgba = image(20, 3, (x, y) => [x * 10, y * 80, 7, 255]);
    const decoded = decode(encodePng(20, 3, rgba, true));
    expect(decoded.colorType).toBe(2);
    const rgb = rgba.filter((_, i) => i % 4 !== 3);
    expect(Buffer.from(decoded.pixels).equals(Buffer.from(rgb))).toBe(true);
  });

  it('compresses flat areas', () => {
    const size = encodePng(512, 512, new Uint8Array(512 * 512 * 4), false).byteLength;
    expect(size).toBeLessThan((512 * 512 * 4) / 50);
  });
});
