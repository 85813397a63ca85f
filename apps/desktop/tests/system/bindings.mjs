// Values the core writes into the pages' generated bindings, read back for the system tests
// (which run without the pages' TypeScript build).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from './harness.mjs';

const text = readFileSync(join(repoRoot, 'apps/desktop/ui/src/lib/bindings.ts'), 'utf8');

/** The constant `name` of the bindings, written there as JSON on one line. */
export function bindingsValue(name) {
  const line = text.split('\n').find((l) => l.startsWith(`export const ${name}: `));
  if (!line) throw new Error(`no constant ${name} in the bindings`);
  return JSON.parse(line.slice(line.indexOf(' = ') + 3, line.lastIndexOf(';')));
}
