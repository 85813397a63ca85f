// Session statistics across launches of the real program: the local zone read from TZ on a day
// whose midnight the zone skips, recordings cut off by SIGKILL at random moments, and the table
// changed by other programs while this one was stopped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { startSession, exited } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';

const invoke = (driven, command, args = {}) =>
  inWindow(driven, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);

const sql = (session, statements) =>
  execFileSync('sqlite3', ['-bail', join(session.dataDir, 'zeduv.db')], { input: statements, encoding: 'utf8' }).trim();

const entity = (started_date) => ({
  started_date,
  completed_date: null,
  completion_type: 'finished',
  sequences: [{ phases: [{ phase_type: 'inhale', duration_ms: 4000, completion_rate: 1 }] }],
});

test('statistics across launches', async (t) => {
  const s = await startSession();
  t.after(() => s.stop());
  s.writeSettings({ completed_onboarding: true });
  const env = { TZ: 'America/Havana' };
  let driven = await launchDriven(s, { extraEnv: env });

  await t.test('in a zone that skips midnight, each start counts for its local date', async () => {
    // Havana moves from 00:00 to 01:00 on 9 March 2025: 04:30Z is 23:30 on the 8th, 05:00Z is
    // 01:00 on the 9th.
    for (const start of ['2025-03-09T04:30:00Z', '2025-03-09T05:00:00Z']) {
      assert.ok('ok' in (await invoke(driven, 'breath_session_stats_create', { entity: entity(start) })));
    }
    const answer = await invoke(driven, 'get_stats_aggregation', {
      query: { period: 'Day', created_date_filter: { from: '2025-03-08T00:00:00Z', to: '2025-03-10T00:00:00Z' } },
    });
    assert.deepEqual(
      Object.entries(answer.ok.period_groups).map(([day, group]) => [day, group.stats.finished_session_count_total]),
      [
        ['2025-03-08T00:00:00Z', 1],
        ['2025-03-09T00:00:00Z', 1],
      ],
    );
  });

  await t.test('a program killed while recording keeps a sound database and every answered recording', async () => {
    const answered = [];
    for (let round = 0; round < 3; round++) {
      // The kill comes at a random moment once this round has had two answers (a loaded machine
      // answers slowly, and a kill before any answer would test nothing).
      let killed = false;
      let timer;
      for (let i = 0; !killed; i++) {
        const start = new Date(Date.UTC(2025, 5, 1 + round, 8, 0, 0, i)).toISOString();
        const answer = await invoke(driven, 'breath_session_stats_create', { entity: entity(start) }).catch(() => null);
        if (answer && 'ok' in answer) answered.push(answer.ok.id);
        else if (!killed) assert.fail(`a recording failed before the kill: ${JSON.stringify(answer)}`);
        if (i === 1) {
          timer = setTimeout(() => {
            killed = true;
            driven.app.kill('SIGKILL');
          }, Math.random() * 1200);
        }
      }
      clearTimeout(timer);
      await exited(driven.app);
      assert.equal(sql(s, 'PRAGMA integrity_check;'), 'ok');
      const stored = new Set(sql(s, 'SELECT id FROM breath_session_stats;').split('\n').map(Number));
      assert.deepEqual(answered.filter((id) => !stored.has(id)), [], 'answered recordings missing after the kill');
      driven = await launchDriven(s, { extraEnv: env });
      const all = await invoke(driven, 'get_stats_aggregation', { query: { period: 'Day', created_date_filter: null } });
      assert.equal(all.ok.total.computed.session_count, stored.size);
    }
    assert.ok(answered.length > 3, `recordings answered before the kills: ${answered.length}`);
  });

  await t.test('what changed the table while the program was stopped shows at the next launch', async () => {
    const all = async () => (await invoke(driven, 'get_stats_aggregation', { query: { period: 'Month', created_date_filter: null } })).ok.total.stats;
    const before = await all();
    driven.app.kill('SIGKILL');
    await exited(driven.app);
    // The read kept a summary of every row in the database.
    assert.equal(sql(s, 'SELECT count(*) FROM breath_session_stats_summary;'), sql(s, 'SELECT count(*) FROM breath_session_stats;'));
    // An older version records a session; an outside tool damages the first one.
    sql(
      s,
      "INSERT INTO breath_session_stats (started_date, completed_date, completion_type, sequences) VALUES ('2025-07-01 08:00:00+00:00', NULL, 'skipped', '[]');" +
        `UPDATE breath_session_stats SET sequences = '[{"phases":[' WHERE id = 1;`,
    );
    driven = await launchDriven(s, { extraEnv: env });
    const after = await all();
    assert.equal(after.skipped_session_count_total, before.skipped_session_count_total + 1);
    assert.equal(after.finished_session_count_total, before.finished_session_count_total - 1);
    assert.deepEqual(await all(), after);
    const named = s.readLog().split('\n').filter((line) => line.includes('] breath_session_stats row 1 left out of the statistics: '));
    assert.equal(named.length, 1, named.join('\n'));
  });
});
