// Checks that GLib references and errors are let go by their owners (platform/gobject) only: a
// call of g_object_unref, g_error_free or g_variant_unref in any other C++ file, tests included,
// is a fault. An owner drops its reference once, in its destructor, whatever way the code leaves.
//
//   node scripts/check-glib-owners.mjs
//
// Prints every call found, as file:line, and exits 1 when there is one.
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const owners = path.join(root, "libs/platform/gobject");
const folders = ["apps", "libs", "tools", "testing", "bench"].map((f) => path.join(root, f));
const skipped = new Set(["node_modules", "build", ".git"]);
const hand = /\b(g_object_unref|g_error_free|g_variant_unref)\b/;

function* sources(dir) {
  let entries;
  try {
    entries = readdirSync(dir, { withFileTypes: true });
  } catch {
    return;
  }
  for (const entry of entries) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (!skipped.has(entry.name) && full !== owners) yield* sources(full);
    } else if (/\.(c|cc|cpp|h|hpp)$/.test(entry.name)) {
      yield full;
    }
  }
}

// The text without its comments and string literals, lines kept where they were.
function code(text) {
  return text.replace(/\/\/[^\n]*|\/\*[\s\S]*?\*\/|"(?:\\.|[^"\\\n])*"/g, (m) => m.replace(/[^\n]/g, " "));
}

const faults = [];
for (const folder of folders) {
  for (const file of sources(folder)) {
    code(readFileSync(file, "utf8"))
      .split("\n")
      .forEach((line, i) => {
        const m = hand.exec(line);
        if (m) faults.push(`${path.relative(root, file)}:${i + 1}: ${m[1]} by hand; use an owner of platform/gobject`);
      });
  }
}
for (const fault of faults) console.log(fault);
process.exit(faults.length ? 1 : 0);
