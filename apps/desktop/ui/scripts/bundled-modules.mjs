// Names the files of node_modules that a build's bundles took in, in
// <ZEDUV_BUNDLED_MODULES>/<name>.json, when the build asks for it: the packages' third-party
// notice is made from these lists.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export function recordBundled(name, chunks) {
  const dir = process.env.ZEDUV_BUNDLED_MODULES;
  if (!dir) return;
  const files = new Set();
  for (const chunk of chunks) for (const id of chunk.moduleIds) if (id.includes('/node_modules/')) files.add(id);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, `${name}.json`), JSON.stringify([...files].sort(), null, 1));
}
