// The fixed bench is prepared in advance and embedded as finished markup. This test rebuilds it
// from the apparatus and fails when the embedded copy is stale; run it with ZEDUV_WRITE_BENCH=1
// to write a fresh copy.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from 'vitest';
import { BENCH_MARKUP } from './bench-markup';
import { LIVE_PARTS, buildBench } from './scene';

const file = join(import.meta.dirname, 'bench-markup.ts');

test('the embedded bench is the one the apparatus draws, with a place for every live part', () => {
  const fresh = buildBench();
  if (process.env.ZEDUV_WRITE_BENCH === '1') {
    const text = `// Generated from scene.ts by bench.test.ts (ZEDUV_WRITE_BENCH=1): the fixed bench as finished markup.\nexport const BENCH_MARKUP =\n  ${JSON.stringify(fresh)};\n`;
    if (readFileSync(file, 'utf8') !== text) writeFileSync(file, text);
    return;
  }
  expect(BENCH_MARKUP).toBe(fresh);
  for (const part of LIVE_PARTS) expect(BENCH_MARKUP.split(`data-live="${part}"`).length - 1, part).toBe(1);
});
