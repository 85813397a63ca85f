import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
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

// Names the files of node_modules that went into the pages (modules, and assets such as fonts) in
// <ZEDUV_BUNDLED_MODULES>/pages.json, when the build asks for it: the packages' third-party
// notice is made from these lists. Style sheets that Tailwind inlines from packages (its own,
// tw-animate-css, the fonts') are no modules of the bundle: their @import lines name them.
function bundledModules(): Plugin {
  const imported = new Set<string>();
  return {
    name: 'zeduv-bundled-modules',
    apply: 'build',
    enforce: 'pre',
    transform(code, id) {
      if (!process.env.ZEDUV_BUNDLED_MODULES || !/\.css($|\?)/.test(id)) return null;
      for (const [, request] of code.matchAll(/@import\s+(?:url\(\s*)?['"]([^'"]+)['"]/g)) {
        if (/^(\.|\/|[a-z]+:)/.test(request)) continue;
        // The package's folder, found as Node finds it: in the nearest node_modules that has it.
        const name = request
          .split('/')
          .slice(0, request.startsWith('@') ? 2 : 1)
          .join('/');
        for (let dir = dirname(id.replace(/\?.*$/, '')); ; dir = dirname(dir)) {
          if (existsSync(join(dir, 'node_modules', name))) {
            imported.add(join(dir, 'node_modules', request));
            break;
          }
          if (dir === dirname(dir)) break;
        }
      }
      return null;
    },
    generateBundle(_options, bundle) {
      const dir = process.env.ZEDUV_BUNDLED_MODULES;
      if (!dir) return;
      const files = new Set<string>(imported);
      for (const item of Object.values(bundle)) {
        const ids = item.type === 'chunk' ? item.moduleIds : item.originalFileNames.map((f) => resolve(import.meta.dirname, f));
        for (const id of ids) if (id.includes('/node_modules/')) files.add(id);
      }
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, 'pages.json'), JSON.stringify([...files].sort(), null, 1));
    },
  };
}

// The build's output is packed into the program; the build folder passes --outDir.
// The session model is a package of its own beside the page application.
const coreAlias = { '@zeduv/core': resolve(import.meta.dirname, '../../../packages/core/src/index.ts') };

export default defineConfig({
  plugins: [bundledModules(), react(), tailwindcss(), chunkManifest()],
  resolve: { alias: coreAlias },
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    target: 'safari16',
    assetsInlineLimit: 0,
  },
});
