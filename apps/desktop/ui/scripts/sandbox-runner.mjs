// Builds the sandbox's runner page: src/sandbox/runner.html with its two scripts put in, the
// worker's (src/sandbox/worker-main.ts, carried as text and started from a data: URL) and the
// page's own (src/sandbox/runner-main.ts), each bundled into one self-contained script. The core
// compiles the page in and serves it with a fresh nonce in place of each "{{NONCE}}".
//
//   node scripts/sandbox-runner.mjs <out file>
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { rolldown } from 'rolldown';
import { recordBundled } from './bundled-modules.mjs';

const [outFile] = process.argv.slice(2);
if (!outFile) {
  console.error('usage: sandbox-runner.mjs <out file>');
  process.exit(2);
}

const NONCE = '{{NONCE}}';
const bundled = [];
const source = (file) => new URL(`../src/sandbox/${file}`, import.meta.url).pathname;

async function bundle(file, format) {
  const build = await rolldown({
    input: source(file),
    cwd: new URL('..', import.meta.url).pathname,
    transform: { target: 'safari16' },
    logLevel: 'warn',
  });
  // A module is strict by itself; the page's classic script is made strict inside its wrapper.
  const intro = format === 'iife' ? "'use strict';" : undefined;
  const { output } = await build.generate({
    format,
    intro,
    codeSplitting: false,
    comments: { legal: false, annotation: false, jsdoc: false },
  });
  await build.close();
  const chunks = output.filter((o) => o.type === 'chunk');
  if (chunks.length !== 1) throw new Error(`${file} bundles into ${chunks.length} scripts`);
  bundled.push(chunks[0]);
  const code = chunks[0].code.trim();
  // Inside a script element, these would end the element or change how the page reads it, and a
  // placeholder would be filled with the nonce.
  for (const bad of ['</script', '<!--', NONCE]) {
    if (code.toLowerCase().includes(bad.toLowerCase())) throw new Error(`${file} bundles into a script that contains ${bad}`);
  }
  return code;
}

let page = readFileSync(source('runner.html'), 'utf8');
const scripts = {
  '/* worker-main.ts */': await bundle('worker-main.ts', 'esm'),
  '/* runner-main.ts */': await bundle('runner-main.ts', 'iife'),
};
for (const [marker, code] of Object.entries(scripts)) {
  if (page.split(marker).length !== 2) throw new Error(`runner.html must hold ${marker} once`);
  page = page.replace(marker, () => code);
}
if (page.split(NONCE).length !== 4) throw new Error(`runner.html must hold ${NONCE} three times`);
mkdirSync(dirname(outFile), { recursive: true });
writeFileSync(outFile, page);
recordBundled('sandbox-runner', bundled);
