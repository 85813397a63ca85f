// Text check: lists the literal texts the pages show to the user (JSX text, the texts of labelling
// attributes, and string literals that read as prose) that do not occur in a reference text file,
// so that a wording that drifted from the agreed one stands out.
//
//   node scripts/text-check.mjs <reference file> [source folder, default src]
//
// A text with substitutions (a template literal, or JSX text around an expression) is checked
// piece by piece. Texts are compared with runs of white space made one space; straight and
// typographic quotes and apostrophes are told apart, as the user sees them. Console and log
// messages, class lists, test files and the generated bindings are left out. Prints one line per
// text that is missing ("file:line: text") and ends with a count; the exit status is 0 either way.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import ts from 'typescript';

const [referencePath, sourceArg = 'src'] = process.argv.slice(2);
if (!referencePath) {
  console.error('usage: node scripts/text-check.mjs <reference file> [source folder]');
  process.exit(2);
}

const squash = (text) => text.replace(/\s+/g, ' ').trim();
const reference = squash(readFileSync(referencePath, 'utf8'));
const sourceRoot = resolve(sourceArg);

// Attributes whose value the user reads or hears.
const SHOWN_ATTRIBUTES = new Set([
  'aria-label',
  'title',
  'placeholder',
  'alt',
  'label',
  'description',
  'content',
  'hint',
  'text',
  'headline',
]);
// Calls whose text goes to a developer, not to the user.
const DEVELOPER_CALLS = /^(console\.\w+|log\.\w+|logger\.\w+|\w*[Ll]og\w*|warn|assert)$/;
const CLASS_CALLS = /^(cn|cva|clsx|twMerge)$/;

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'test' || name === 'node_modules' ? [] : files(path);
    if (!/\.tsx?$/.test(name) || /\.(test|bench)\.tsx?$/.test(name) || /\.d\.ts$/.test(name) || name === 'bindings.ts') return [];
    return [path];
  });
}

const hasLetter = (text) => /\p{L}/u.test(text);
const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };
// JSX text as the page shows it: character references decoded.
const decode = (text) =>
  text.replace(/&(#x[0-9a-f]+|#\d+|\w+);/gi, (whole, name) =>
    name[0] === '#'
      ? String.fromCodePoint(name[1].toLowerCase() === 'x' ? parseInt(name.slice(2), 16) : Number(name.slice(1)))
      : (ENTITIES[name] ?? whole),
  );
// SVG path data and similar drawing instructions.
const drawing = (text) => /^[MmLlCcQqZzHhVvAaSsTt][\d\s.,\-MmLlCcQqZzHhVvAaSsTt]*$/.test(text.trim());
// Prose: begins with a capital, a quote or a sign the pages start texts with, or ends like a
// sentence, and is not one token of identifier-like or class-like characters.
function readsAsProse(text) {
  const t = text.trim();
  if (!hasLetter(t) || drawing(t)) return false;
  if (/^[\w-]+$/.test(t) && !/^[A-Z][a-z]/.test(t)) return false; // keys, ids, names of things
  if (/^[a-z0-9_:/.\-[\]()!@#%&*=>,]+( [a-z0-9_:/.\-[\]()!@#%&*=>,]+)*$/.test(t) && /[-:[]/.test(t)) return false; // class lists
  if (/^(https?:|zeduv:|viviz-|\/|\.\/|\.\.\/|#|@|\[data-|data-)/.test(t)) return false;
  return /^[\p{Lu}"“‘'+•…]/u.test(t) || /[.!?…:]$/.test(t);
}

function calleeName(call) {
  const e = call.expression;
  if (ts.isIdentifier(e)) return e.text;
  if (ts.isPropertyAccessExpression(e)) return `${e.expression.getText()}.${e.name.text}`;
  return '';
}

// Whether the literal sits where its text cannot reach the user: inside a developer call, a class
// list, an import, a type, an object key, a comparison, an element lookup or a data attribute.
function hidden(node) {
  for (let n = node.parent, child = node; n; child = n, n = n.parent) {
    if (ts.isImportDeclaration(n) || ts.isExportDeclaration(n) || ts.isTypeNode(n) || ts.isLiteralTypeNode(n)) return true;
    if (ts.isCallExpression(n) || ts.isNewExpression(n)) {
      const name = ts.isCallExpression(n) ? calleeName(n) : n.expression.getText();
      if (DEVELOPER_CALLS.test(name) || CLASS_CALLS.test(name) || /Error$/.test(name)) return true;
      if (/querySelector|getElementById|matchMedia|addEventListener|getQuery|setAttribute|import/.test(name)) return true;
    }
    if (ts.isJsxAttribute(n)) {
      const attr = n.name.getText();
      return !SHOWN_ATTRIBUTES.has(attr);
    }
    if (ts.isPropertyAssignment(n) && n.name === child) return true;
    if (
      ts.isPropertyAssignment(n) &&
      /^(className|class|key|id|variant|size|kind|type|state|event|command|queryKey)$/.test(n.name.getText())
    )
      return true;
    if (ts.isBinaryExpression(n) && /^(===|!==|==|!=)$/.test(n.operatorToken.getText())) return true;
    if (ts.isCaseClause(n) && n.expression === child) return true;
    if (ts.isElementAccessExpression(n) && n.argumentExpression === child) return true;
    if (ts.isJsxExpression(n) || ts.isBlock(n) || ts.isSourceFile(n)) break;
  }
  return false;
}

const found = [];
function note(sourceFile, node, text) {
  const piece = squash(text);
  if (!piece || !hasLetter(piece)) return;
  if (reference.includes(piece)) return;
  const { line } = sourceFile.getLineAndCharacterOfPosition(node.getStart(sourceFile));
  found.push(`${relative(process.cwd(), sourceFile.fileName)}:${line + 1}: ${piece}`);
}

for (const path of files(sourceRoot)) {
  const source = ts.createSourceFile(
    path,
    readFileSync(path, 'utf8'),
    ts.ScriptTarget.Latest,
    true,
    path.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS,
  );
  const visit = (node) => {
    if (ts.isJsxText(node)) {
      if (!node.containsOnlyTriviaWhiteSpaces) note(source, node, decode(node.text));
    } else if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) {
      const inShownAttribute = ts.isJsxAttribute(node.parent) && SHOWN_ATTRIBUTES.has(node.parent.name.getText());
      if ((inShownAttribute || readsAsProse(node.text)) && !hidden(node)) note(source, node, node.text);
    } else if (ts.isTemplateExpression(node)) {
      const pieces = [node.head.text, ...node.templateSpans.map((s) => s.literal.text)];
      if (readsAsProse(pieces.join('x')) && !hidden(node)) for (const piece of pieces) note(source, node, piece);
      node.templateSpans.forEach((s) => visit(s.expression));
      return;
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
}

for (const line of found) console.log(line);
console.log(`${found.length} text${found.length === 1 ? '' : 's'} not in ${relative(process.cwd(), referencePath)}`);
