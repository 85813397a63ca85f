// The reporter behind the last line of `make test`: leaf tests counted once (a parent of subtests
// is not a test of its own, unless it fails in its own body), skipped and to-do tests apart, a
// file that fails to load counted as one failure, every failure named with its path and its
// error, one line per finished file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repoRoot } from './harness.mjs';

const scripts = join(repoRoot, 'scripts');

function runReporter(files) {
  const dir = mkdtempSync(join(tmpdir(), 'zeduv-reporter-'));
  const countsPath = join(dir, 'counts');
  // A run of its own, not a part of the run this test is in.
  const env = { ...process.env, ZEDUV_TEST_COUNTS: countsPath };
  delete env.NODE_TEST_CONTEXT;
  return new Promise((resolve) => {
    execFile(
      process.execPath,
      ['--test', `--test-reporter=${join(scripts, 'system-test-reporter.mjs')}`, '--test-reporter-destination=stdout', ...files],
      { cwd: scripts, env },
      (error, stdout) => {
        const [passed, failed, skipped] = readFileSync(countsPath, 'utf8').trim().split(' ').map(Number);
        rmSync(dir, { recursive: true, force: true });
        resolve({ code: error?.code ?? 0, stdout, counts: { passed, failed, skipped } });
      },
    );
  });
}

test('the reporter counts leaf tests once and names each failure', async () => {
  const { code, stdout, counts } = await runReporter(['fixtures/nested.mjs', 'fixtures/broken.mjs']);
  assert.notEqual(code, 0);
  // Passed: child, its child, plain, in the suite. Failed: child, grandchild, the parent that
  // fails in its own body, the broken file. Skipped: skip, todo.
  assert.deepEqual(counts, { passed: 4, failed: 4, skipped: 2 });
  assert.match(stdout, /not ok {2}fixtures\/nested\.mjs › parent › child fails\n +child failure text\n/);
  assert.match(stdout, /not ok {2}fixtures\/nested\.mjs › parent › grandparent › grandchild fails\n +grandchild failure text\n/);
  assert.match(stdout, /not ok {2}fixtures\/nested\.mjs › parent that fails itself\n +parent failure text\n/);
  assert.match(stdout, /not ok {2}fixtures\/broken\.mjs\n[^]*broken file text/);
  assert.match(stdout, /fixtures\/nested\.mjs finished in \d+\.\d s\n/);
  assert.match(stdout, /fixtures\/broken\.mjs finished in \d+\.\d s\n/);
  assert.match(stdout, /4 passed, 4 failed, 2 skipped\n$/);
});
