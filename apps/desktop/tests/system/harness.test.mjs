// The harness's own promise: a stopped session leaves nothing in the temporary folder, also when
// a process that one of its programs started outlives it and goes on writing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { exited, sleep, startSession } from './harness.mjs';

test('a stopped session leaves no folder behind, also when an orphan goes on writing into it', async () => {
  const session = await startSession();
  const marker = join(session.env.HOME, '.cache', 'late');
  // The program's stand-in ends at once and leaves a process behind that keeps making a folder
  // in the session's home for 10 s (as a page's web process can after its program was killed).
  const orphan = `for i in $(seq 200); do mkdir -p '${marker}'; sleep 0.05; done`;
  const program = session.spawn('sh', ['-c', `(${orphan}) >/dev/null 2>&1 & exit 0`]);
  await exited(program);
  await sleep(200);
  assert.ok(existsSync(marker), 'the orphan writes');
  await session.stop();
  await sleep(500);
  assert.equal(existsSync(session.root), false, 'the session folder stays removed');
});
