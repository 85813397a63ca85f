// Makes the third-party notice and the Debian copyright file of the packages from what the pages'
// bundles took in: every bundling step lists the files of node_modules it used (modules, style
// sheets, fonts) in a folder of JSON lists; each file belongs to the npm package whose folder holds
// it. For every such package: its name and version (checked against the lock file), its licence
// (package.json, else the lock file), its copyright lines and its licence text (the package's
// LICENSE, LICENCE or COPYING file; for a package that ships none, the standard text kept in
// licenses/). A package whose licence or licence text cannot be found fails the build: a package
// must not go out without them. Besides, the C++ libraries compiled into both programs from their
// headers (they link no library of theirs, so the package's dependencies do not name them), as
// the build lists them in a JSON file (name, version, licence, copyright lines, homepage, the
// files they are, the Debian package they come from), each with the standard text of its licence
// kept in licenses/.
//
//   node third-party-notices.mjs --modules DIR --ui DIR --native FILE --version V --license ID
//        --license-file FILE --holder "YEAR NAME" --contact "NAME <MAIL>" --notices OUT --copyright OUT
import {
  existsSync,
  readFileSync,
  readdirSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join, relative, sep } from "node:path";
import { parseArgs } from "node:util";

const { values: opt } = parseArgs({
  options: Object.fromEntries(
    [
      "modules",
      "ui",
      "native",
      "version",
      "license",
      "license-file",
      "holder",
      "contact",
      "notices",
      "copyright",
    ].map((k) => [k, { type: "string" }]),
  ),
});
for (const [k, v] of Object.entries(opt)) if (!v) fail(`--${k} is empty`);
for (const k of [
  "modules",
  "ui",
  "native",
  "version",
  "license",
  "license-file",
  "holder",
  "contact",
  "notices",
  "copyright",
])
  if (!(k in opt)) fail(`--${k} is required`);

function fail(message) {
  console.error(`third-party notices: ${message}`);
  process.exit(1);
}

const byCodeUnits = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

// The folder of the package that holds a file: the last node_modules/ in its path and the
// package's name after it (one segment, or two for a scope). The bundlers' own scratch folders
// in node_modules (a name starting with a dot) are not packages.
function packageDir(file) {
  const at = file.lastIndexOf(`${sep}node_modules${sep}`);
  if (at < 0) return null;
  const base = file.slice(0, at + "/node_modules/".length);
  const parts = file.slice(base.length).split(sep);
  const name = parts[0].startsWith("@") ? `${parts[0]}/${parts[1]}` : parts[0];
  if (name.startsWith(".")) return null;
  return base + name;
}

const lists = readdirSync(opt.modules).filter((f) => f.endsWith(".json"));
if (lists.length === 0) fail(`no lists of bundled files in ${opt.modules}`);
const dirs = new Set();
for (const list of lists) {
  for (const file of JSON.parse(
    readFileSync(join(opt.modules, list), "utf8"),
  )) {
    const dir = packageDir(file.replace(/[?#].*$/, ""));
    if (dir) dirs.add(dir);
  }
}
if (dirs.size === 0) fail(`the lists in ${opt.modules} name no package`);

const lock =
  JSON.parse(readFileSync(join(opt.ui, "package-lock.json"), "utf8"))
    .packages ?? {};

// A licence in package.json: an SPDX expression, or the old forms {type} and [{type}].
function licenseOf(meta) {
  const l = meta.license ?? meta.licenses;
  if (typeof l === "string") return l.trim();
  if (Array.isArray(l)) return l.map((x) => x?.type ?? x).join(" OR ");
  if (l && typeof l === "object" && typeof l.type === "string")
    return l.type.trim();
  return "";
}

// The package's own licence files, LICENSE before LICENSE-MIT and the like.
function licenseTexts(dir) {
  return readdirSync(dir)
    .filter(
      (f) =>
        /^(licen[cs]e|copying)([.-]|$)/i.test(f) &&
        statSync(join(dir, f)).isFile(),
    )
    .sort((a, b) => a.length - b.length || byCodeUnits(a, b))
    .map((f) =>
      readFileSync(join(dir, f), "utf8").replace(/\r\n?/g, "\n").trim(),
    );
}

// The copyright lines of a licence text ("Copyright (c) 2013-present, Yuxi (Evan) You"), without
// the templates some licences carry ("Copyright [yyyy] [name of copyright owner]").
// A line that names several files' holders ("A.ttf: Copyright 2024 …") gives one line each.
const isCopyright = (l) =>
  (/^copyright\b/i.test(l) && /\d{4}|\(c\)|©/i.test(l)) ||
  /^(\(c\)|©)\s*\d{4}/i.test(l);
function copyrightLines(texts) {
  const lines = new Set();
  for (const text of texts) {
    for (const line of text.split("\n")) {
      for (const part of line.trim().split(/\s+\S+\.(?:ttf|otf|woff2?):\s+/)) {
        const l = part.trim().replace(/\s+/g, " ");
        if (isCopyright(l) && !/[[{<]yyyy|\[name|<year>|\{year\}/i.test(l))
          lines.add(l);
      }
    }
  }
  return [...lines];
}

function authorOf(meta) {
  const a = meta.author;
  if (typeof a === "string") return a.trim();
  if (a && typeof a.name === "string") return a.name.trim();
  return "";
}

const packages = [];
const problems = [];
for (const dir of dirs) {
  const metaPath = join(dir, "package.json");
  if (!existsSync(metaPath)) {
    problems.push(`${relative(opt.ui, dir)} has no package.json`);
    continue;
  }
  const meta = JSON.parse(readFileSync(metaPath, "utf8"));
  const locked = lock[relative(opt.ui, dir).split(sep).join("/")];
  if (!locked) problems.push(`${meta.name} is not in package-lock.json`);
  else if (locked.version !== meta.version)
    problems.push(
      `${meta.name} is ${meta.version} in node_modules but ${locked.version} in package-lock.json`,
    );
  const license = licenseOf(meta) || licenseOf(locked ?? {});
  if (!license || /^(unlicensed|see license in)/i.test(license))
    problems.push(
      `${meta.name} ${meta.version}: unknown licence ("${license}")`,
    );
  let texts = licenseTexts(dir);
  // A package that ships no licence file, under a licence whose standard text is kept in
  // licenses/ beside this script (reviewed by hand: the Unlicense, for one).
  const standard = new URL(`licenses/${license}`, import.meta.url);
  if (
    texts.length === 0 &&
    /^[A-Za-z0-9.-]+$/.test(license) &&
    existsSync(standard)
  )
    texts = [readFileSync(standard, "utf8").trim()];
  if (texts.length === 0)
    problems.push(
      `${meta.name} ${meta.version}: no licence text (LICENSE file) in ${relative(opt.ui, dir)}`,
    );
  const copyright = copyrightLines(texts);
  const author = authorOf(meta);
  packages.push({
    name: meta.name,
    version: meta.version,
    license,
    copyright: copyright.length
      ? copyright
      : [
          author
            ? `the ${meta.name} authors (${author})`
            : `the ${meta.name} authors`,
        ],
    homepage: typeof meta.homepage === "string" ? meta.homepage : "",
    texts,
  });
}
if (problems.length)
  fail(
    `bundled packages without a known licence:\n  ${problems.sort(byCodeUnits).join("\n  ")}`,
  );

// The C++ libraries, with the standard text of their licence.
const native = JSON.parse(readFileSync(opt.native, "utf8")).map((lib) => {
  const standard = new URL(`licenses/${lib.license}`, import.meta.url);
  if (!lib.version || lib.version.includes("@"))
    problems.push(`${lib.name}: no version from the build`);
  if (!/^[A-Za-z0-9.-]+$/.test(lib.license) || !existsSync(standard))
    problems.push(
      `${lib.name}: no standard text of ${lib.license} in licenses/`,
    );
  return {
    ...lib,
    texts: problems.length ? [] : [readFileSync(standard, "utf8").trim()],
  };
});
if (problems.length)
  fail(`compiled-in libraries:\n  ${problems.sort(byCodeUnits).join("\n  ")}`);

// One entry per package and version, in name order.
const unique = new Map();
for (const p of packages) unique.set(`${p.name}@${p.version}`, p);
const sorted = [...unique.values()].sort(
  (a, b) => byCodeUnits(a.name, b.name) || byCodeUnits(a.version, b.version),
);

// ---- the notice
const rule = "=".repeat(78);
const width = Math.max(...sorted.map((p) => `${p.name} ${p.version}`.length));
const nativeWidth = Math.max(
  ...native.map((p) => `${p.name} ${p.version}`.length),
);
let notices = `Third-party software in Zeduv ${opt.version}

Both programs (/usr/bin/zeduv and /usr/bin/mcp-stdio-bridge) are built with
these C++ libraries, compiled into them from their headers:

`;
for (const p of native)
  notices += `  ${`${p.name} ${p.version}`.padEnd(nativeWidth)}  ${p.license}\n`;
notices += `
The pages that Zeduv shows are compiled into the program (/usr/bin/zeduv). They
carry the following packages, each under its own licence:

`;
for (const p of sorted)
  notices += `  ${`${p.name} ${p.version}`.padEnd(width)}  ${p.license}\n`;
notices += `
Each of them follows with its version, licence, copyright and licence text.
Zeduv itself: Copyright ${opt.holder}; licence ${opt.license}.
`;
for (const p of [...native, ...sorted]) {
  notices += `\n${rule}\n${p.name} ${p.version}\nLicense: ${p.license}\n`;
  for (const c of p.copyright)
    notices += `Copyright: ${c.replace(/^copyright:?\s*/i, "")}\n`;
  if (p.homepage) notices += `Homepage: ${p.homepage}\n`;
  for (const text of p.texts) notices += `\n${text}\n`;
}
writeFileSync(opt.notices, notices);

// ---- the copyright file (machine-readable, Debian's copyright format 1.0)
// A licence expression as the format writes it: "MIT OR Apache-2.0" becomes "MIT or Apache-2.0".
const debLicense = (spdx) =>
  spdx
    .replace(/[()]/g, "")
    .replace(/\s+OR\s+/g, " or ")
    .replace(/\s+AND\s+/g, " and ");
// Text as a field's continuation lines: each line indented, an empty one written " .".
const field = (text) =>
  text
    .split("\n")
    .map((l) => (l.trim() === "" ? " ." : ` ${l.trimEnd()}`))
    .join("\n");
const notice = "/usr/share/doc/zeduv/THIRD-PARTY-NOTICES";
let copyright = `Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Zeduv
Upstream-Contact: ${opt.contact}
Comment: The pages compiled into usr/bin/zeduv carry the npm packages listed
 below under "Files: node_modules/…" (the folders they come from), and both
 programs the C++ libraries listed under "Files: include/…" (the headers they
 are compiled from), each under its own licence. ${notice}
 has each one's version and full licence text.

Files: *
Copyright: ${opt.holder}
License: ${opt.license}
`;
for (const p of native) {
  copyright += `\nFiles: ${p.files}\nCopyright: ${p.copyright.join(
    "\n ",
  )}\nLicense: ${debLicense(p.license)}\nComment: ${p.name} ${p.version}, from Debian's ${p.from}, compiled into\n usr/bin/zeduv and usr/bin/mcp-stdio-bridge\n`;
}
for (const p of sorted) {
  copyright += `\nFiles: node_modules/${p.name}/*\nCopyright: ${p.copyright
    .map((c) => c.replace(/^copyright:?\s*/i, ""))
    .join(
      "\n ",
    )}\nLicense: ${debLicense(p.license)}\nComment: ${p.name} ${p.version}\n`;
}
// Each licence named once, with the text of the first package under it alone (its copyright
// lines taken out: they are in the paragraphs above); the notice has every package's own text.
const commonLicenses = new Set(["Apache-2.0", "CC0-1.0", "MPL-1.1", "MPL-2.0"]);
const licenseNames = new Map([
  [opt.license, readFileSync(opt["license-file"], "utf8").trim()],
]);
for (const p of [...native, ...sorted]) {
  const names = debLicense(p.license).split(/ or | and /);
  for (const name of names) {
    if (licenseNames.has(name)) continue;
    // Debian keeps some licences' texts in /usr/share/common-licenses: those are referred to.
    const text = commonLicenses.has(name)
      ? `On Debian systems, the full text of this licence is in /usr/share/common-licenses/${name}.`
      : names.length === 1
        ? p.texts[0]
        : `See ${notice}, ${p.name}.`;
    licenseNames.set(
      name,
      text
        .split("\n")
        .filter((l) => !isCopyright(l.trim()))
        .join("\n")
        .replace(/\n\s*\n(\s*\n)+/g, "\n\n")
        .replace(/^\s*\n+/, ""),
    );
  }
}
for (const [name, text] of licenseNames)
  copyright += `\nLicense: ${name}\n${field(text)}\n`;
writeFileSync(opt.copyright, copyright);
