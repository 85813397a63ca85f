// A reporter for node's test runner that tells a long run as it goes and counts it truly: one
// line per finished test file with its time, each failing test with its error, and the counts of
// leaf tests (a test with subtests is not counted itself; its subtests are, unless it fails in its
// own body: that failure counts, as a test of its own). Skipped and to-do tests count as skipped.
// The counts go to the file named by ZEDUV_TEST_COUNTS as "passed failed skipped".
import { writeFileSync } from 'node:fs';
import { relative } from 'node:path';

const counts = { passed: 0, failed: 0, skipped: 0 };
const files = new Map(); // file -> { names, children (by nesting), stderr (its last lines) }

const show = (file) => (file ? relative(process.cwd(), file) : '(runner)');

function fileState(file) {
  let state = files.get(file);
  if (!state) files.set(file, (state = { names: [], children: [], stderr: [] }));
  return state;
}

// Children are reported before their parent: an event is a leaf when no event one level deeper
// came since the last event at its own level or above.
function isLeaf(state, nesting) {
  const leaf = !state.children[nesting + 1];
  state.children[nesting + 1] = 0;
  state.children[nesting] = (state.children[nesting] ?? 0) + 1;
  return leaf;
}

function errorText(error) {
  const cause = error?.cause ?? error;
  const message = String(cause?.message ?? cause ?? 'failed');
  const where = String(cause?.stack ?? '')
    .split('\n')
    .filter((line) => /^\s+at .*\.m?js:\d+/.test(line) && !line.includes('node:'))
    .slice(0, 1);
  return [...message.split('\n').slice(0, 12), ...where.map((l) => l.trim())];
}

export default async function* reporter(source) {
  for await (const { type, data } of source) {
    if (type === 'test:start') {
      const state = fileState(data.file);
      state.names[data.nesting] = data.name;
      state.names.length = data.nesting + 1;
    } else if (type === 'test:pass' || type === 'test:fail') {
      const state = fileState(data.file);
      // A parent fails for its failing subtests (counted as they came) or in its own body, after
      // subtests that may all have passed: only the latter is a failure still to count.
      const own = type === 'test:fail' && data.details?.error?.failureType !== 'subtestsFailed';
      if (!isLeaf(state, data.nesting) && !own) continue;
      if (data.skip !== undefined || data.todo !== undefined) counts.skipped += 1;
      else if (type === 'test:pass') counts.passed += 1;
      else {
        counts.failed += 1;
        const path = [...state.names.slice(0, data.nesting), data.name].filter((n) => n !== data.file);
        yield `  not ok  ${[show(data.file), ...path].join(' › ')}\n`;
        for (const line of errorText(data.details?.error)) yield `          ${line}\n`;
        // A file that failed as a whole (it did not load, or its process died): what it printed last.
        if (data.nesting === 0 && data.name === data.file) for (const line of state.stderr) yield `          ${line}\n`;
      }
    } else if (type === 'test:stderr') {
      const state = fileState(data.file);
      state.stderr.push(...String(data.message).trimEnd().split('\n'));
      state.stderr.splice(0, state.stderr.length - 15);
    } else if (type === 'test:complete' && data.nesting === 0 && data.name === data.file) {
      // A whole file finished (its own process ended).
      const seconds = (data.details.duration_ms / 1000).toFixed(1);
      yield `  ${show(data.file)} finished in ${seconds} s\n`;
    }
  }
  if (process.env.ZEDUV_TEST_COUNTS) {
    writeFileSync(process.env.ZEDUV_TEST_COUNTS, `${counts.passed} ${counts.failed} ${counts.skipped}\n`);
  }
  yield `  ${counts.passed} passed, ${counts.failed} failed, ${counts.skipped} skipped\n`;
}
