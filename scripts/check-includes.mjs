// Checks that the desktop core's dependencies point one way: no two of its libraries link each
// other (directly or through others), a source includes a header of the core only when its
// library is that header's or links it (directly or through others), and no file in a folder of
// src/ includes a header from src/ itself, where the program is assembled from them all. A header
// belongs to the library that compiles the .cpp file of its name; a header without one to the
// libraries that compile the files of its folder. The pages' imports point down their layers
// (see `layers` below) and never come back to where they started.
//
//   node scripts/check-includes.mjs [build folder, default build/test]
//
// It reads the build's compile_commands.json (which source each library compiles) and CMake's
// graph of the libraries (`cmake --graphviz`, written to a temporary folder). Prints every fault
// and exits 1 when there is one.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const build = path.resolve(root, process.argv[2] ?? "build/test");
const core = path.join(root, "apps/desktop");
// The folders the core's includes are written against, in the order the compiler searches them.
const includeRoots = [path.join(core, "src"), path.join(core, "config")];

// --- which library compiles which source ---------------------------------------------------------
const targetOf = new Map(); // absolute .cpp path -> library
for (const entry of JSON.parse(readFileSync(path.join(build, "compile_commands.json"), "utf8"))) {
  const file = path.resolve(entry.directory, entry.file);
  if (!includeRoots.some((r) => file.startsWith(r + path.sep))) continue;
  const target = /CMakeFiles\/([^/]+)\.dir\//.exec(entry.command)?.[1];
  if (target) targetOf.set(file, target);
}

// --- the libraries' graph --------------------------------------------------------------------------
const dir = mkdtempSync(path.join(tmpdir(), "check-includes-"));
const edges = new Map(); // library -> libraries it links
try {
  execFileSync("cmake", [`--graphviz=${path.join(dir, "graph.dot")}`, "."], { cwd: build, stdio: "pipe" });
  const dot = readFileSync(path.join(dir, "graph.dot"), "utf8");
  const names = new Map();
  const programs = new Set(); // a library cannot link a program: an edge to one is an order of building
  for (const m of dot.matchAll(/"(node\d+)" \[ label = "([^"]+)", shape = (\w+)/g)) {
    names.set(m[1], m[2]);
    if (m[3] === "egg") programs.add(m[1]);
  }
  for (const m of dot.matchAll(/"(node\d+)" -> "(node\d+)"/g)) {
    if (programs.has(m[2])) continue;
    const from = names.get(m[1]);
    if (!edges.has(from)) edges.set(from, new Set());
    edges.get(from).add(names.get(m[2]));
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
const reachCache = new Map();
function reach(target) {
  if (reachCache.has(target)) return reachCache.get(target);
  const seen = new Set();
  const stack = [...(edges.get(target) ?? [])];
  while (stack.length) {
    const t = stack.pop();
    if (seen.has(t)) continue;
    seen.add(t);
    stack.push(...(edges.get(t) ?? []));
  }
  reachCache.set(target, seen);
  return seen;
}

const faults = [];
const coreTargets = [...new Set(targetOf.values())].sort();
const inCycle = new Set();
for (const a of coreTargets) {
  if (inCycle.has(a) || !reach(a).has(a)) continue;
  const cycle = coreTargets.filter((b) => reach(a).has(b) && reach(b).has(a));
  cycle.forEach((b) => inCycle.add(b));
  faults.push(`libraries that link each other: ${cycle.join(", ")}`);
}

// --- who owns a header -----------------------------------------------------------------------------
function owners(file) {
  const own = targetOf.get(file.replace(/\.hpp$/, ".cpp"));
  if (own) return [own];
  const folder = path.dirname(file);
  const inFolder = [...targetOf].filter(([f]) => path.dirname(f) === folder).map(([, t]) => t);
  return [...new Set(inFolder)];
}
const relative = (file) => path.relative(root, file);

function resolveInclude(from, name) {
  for (const base of [path.dirname(from), ...includeRoots]) {
    const candidate = path.join(base, name);
    if (existsSync(candidate)) return candidate;
  }
  return null; // a library's or a generated header: below the core
}

// --- every include of every source and header of the core ----------------------------------------
function* files(folder) {
  for (const name of readdirSync(folder)) {
    const p = path.join(folder, name);
    if (statSync(p).isDirectory()) {
      if (name !== "tests") yield* files(p);
    } else if (/\.(cpp|hpp)$/.test(name)) yield p;
  }
}
for (const file of includeRoots.flatMap((r) => [...files(r)])) {
  const from = file.endsWith(".cpp") ? [targetOf.get(file)].filter(Boolean) : owners(file);
  if (from.length === 0) {
    if (file.endsWith(".hpp")) faults.push(`${relative(file)}: no library compiles a file of its folder`);
    continue;
  }
  const text = readFileSync(file, "utf8");
  for (const m of text.matchAll(/^\s*#\s*include\s+"([^"]+)"/gm)) {
    const included = resolveInclude(file, m[1]);
    if (!included) continue;
    const src = includeRoots[0];
    if (path.dirname(included) === src && file.startsWith(src + path.sep) && path.dirname(file) !== src) {
      faults.push(`${relative(file)} includes "${m[1]}" from the folder above it, where the program is assembled`);
    }
    const to = owners(included);
    if (to.length === 0) {
      faults.push(`${relative(included)}: no library compiles a file of its folder`);
      continue;
    }
    const allowed = from.some((f) => to.some((t) => t === f || reach(f).has(t)));
    if (!allowed) {
      faults.push(`${relative(file)} (${from.join(", ")}) includes "${m[1]}" of ${to.join(", ")}, which it does not link`);
    }
  }
}

// --- the pages: imports point down the layers and form no cycle --------------------------------
// A page file may import files of its own top folder of src/ and of the layers below it; test
// files and the test helpers may import anything. No chain of imports, type-only ones included,
// leads back to the file it started from.
const pagesSrc = path.join(root, "apps/desktop/ui/src");
const layers = ["assets", "sandbox", "lib", "session", "providers", "components", "timekeeper", "windows", "start", "main"];
const layerOf = (file) => layers.indexOf(path.relative(pagesSrc, file).split(path.sep)[0].replace(/\.tsx?$/, ""));
const isTest = (file) => /\.test\.tsx?$/.test(file) || path.relative(pagesSrc, file).startsWith("test" + path.sep);
function* pageFiles(folder) {
  for (const name of readdirSync(folder)) {
    const p = path.join(folder, name);
    if (statSync(p).isDirectory()) yield* pageFiles(p);
    else if (/\.tsx?$/.test(name)) yield p;
  }
}
function resolvePage(from, specifier) {
  const base = path.resolve(path.dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, path.join(base, "index.ts"), path.join(base, "index.tsx")]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}
const pageImports = new Map(); // page file -> page files it imports
for (const file of pageFiles(pagesSrc)) {
  const text = readFileSync(file, "utf8");
  const targets = new Set();
  for (const m of text.matchAll(/(?:^|[\s;])(?:import|export)\s[^;]*?\sfrom\s+'(\.[^']*)'|import\(\s*'(\.[^']*)'\s*\)/gm)) {
    const target = resolvePage(file, m[1] ?? m[2]);
    if (target && /\.tsx?$/.test(target)) targets.add(target);
    if (!target || isTest(file)) continue;
    const [from, to] = [layerOf(file), layerOf(target)];
    if (from < 0 || to > from) {
      faults.push(`${relative(file)} imports "${m[1] ?? m[2]}", which climbs to a layer above its own (${layers.join(" < ")})`);
    }
  }
  pageImports.set(file, targets);
}
const state = new Map(); // 1 while on the path, 2 when done
function visit(file, trail) {
  state.set(file, 1);
  for (const next of pageImports.get(file) ?? []) {
    if (state.get(next) === 1) {
      const cycle = trail.slice(trail.indexOf(next)).concat(next);
      faults.push(`pages that import each other: ${cycle.map(relative).join(" -> ")}`);
    } else if (!state.has(next)) visit(next, [...trail, next]);
  }
  state.set(file, 2);
}
for (const file of pageImports.keys()) if (!state.has(file)) visit(file, [file]);

for (const fault of [...new Set(faults)]) console.log(fault);
if (faults.length > 0) {
  console.log(
    `${new Set(faults).size} dependency faults: a library may include only what it links, no two link each other, no include climbs, and the pages import down their layers without cycles`,
  );
  process.exit(1);
}
console.log(`dependencies point one way: ${coreTargets.length} libraries, ${targetOf.size} sources, ${pageImports.size} page files`);
