import { writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// Writes what each chunk imports and weighs beside the output folder (not into it, so it is not
// packed into the program): the benchmark reads what each window's first render loads.
function chunkManifest(): Plugin {
  return {
    name: 'zeduv-chunk-manifest',
    apply: 'build',
    writeBundle(options, bundle) {
      const chunks: Record<string, unknown> = {};
      for (const [fileName, item] of Object.entries(bundle)) {
        if (item.type === 'chunk') {
          chunks[fileName] = {
            isEntry: item.isEntry,
            module: item.facadeModuleId ? item.facadeModuleId.slice(import.meta.dirname.length + 1) : null,
            imports: item.imports,
            dynamicImports: item.dynamicImports,
            css: [...(item.viteMetadata?.importedCss ?? [])],
            bytes: Buffer.byteLength(item.code),
          };
        } else {
          chunks[fileName] = { asset: true, bytes: typeof item.source === 'string' ? Buffer.byteLength(item.source) : item.source.length };
        }
      }
      const dir = options.dir ?? 'dist';
      writeFileSync(join(dirname(dir), `${dir.split('/').pop()}-manifest.json`), JSON.stringify(chunks, null, 1));
    },
  };
}

// The build's output is packed into the program; the build folder passes --outDir.
// The session model is a package of its own beside the page application.
const coreAlias = { '@zeduv/core': resolve(import.meta.dirname, '../../../packages/core/src/index.ts') };

export default defineConfig({
  plugins: [react(), tailwindcss(), chunkManifest()],
  resolve: { alias: coreAlias },
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    target: 'safari16',
    assetsInlineLimit: 0,
  },
});
