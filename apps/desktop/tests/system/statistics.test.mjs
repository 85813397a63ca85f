// Session statistics in the real program, in the zone Europe/Helsinki: recording sessions through
// the page bridge, what "zeduv.db" then holds, the four read commands with their timing lines, and
// how they answer when an outside tool has changed or damaged the table under them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { startSession, waitFor } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';

const invoke = (driven, command, args = {}) =>
  inWindow(driven, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);

// The answer as the page received it, written back to JSON text in the page, so that the members
// keep the order in which the core wrote them.
const invokeText = (driven, command, args = {}) =>
  inWindow(driven, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a).then((v) => JSON.stringify(v)), command, args);

const sql = (session, statements) =>
  execFileSync('sqlite3', ['-bail', join(session.dataDir, 'zeduv.db')], { input: statements, encoding: 'utf8' }).trim();

const aggregationTarget = 'zeduv_data::data::stats::aggregation';
const timingLines = (session, command) =>
  session.readLog().split('\n').filter((line) => new RegExp(`\\]\\[[^\\]]*\\] ${command}\\[performance\\]: \\d+ms$`).test(line));

const phase = (phase_type, duration_ms, completion_rate) => ({ phase_type, duration_ms, completion_rate });
const session = (started_date, completion_type = 'finished', phases = [phase('inhale', 4000, 1), phase('exhale', 4000, 1)]) => ({
  started_date,
  completed_date: null,
  completion_type,
  sequences: [{ phases }],
});
const filter = (from, to) => ({ from, to });
const streakDays = (streak) => streak?.map((day) => [day.kind, day.date, day.stats === null ? null : day.stats.stats.finished_session_count_total]) ?? null;

test('statistics commands in the real program', async (t) => {
  const s = await startSession();
  t.after(() => s.stop());
  const driven = await launchDriven(s, { extraEnv: { TZ: 'Europe/Helsinki' } });
  const record = (entity) => invoke(driven, 'breath_session_stats_create', { entity });

  await t.test('a recording answers the stored record with its id; the start is kept in UTC', async () => {
    const entity = {
      started_date: '2025-03-10T12:00:00+02:00',
      completed_date: '2025-03-10T10:01:00.250Z',
      completion_type: 'finished',
      sequences: [{ phases: [phase('countdown', 3000, 1), phase('inhale', 4000, 1), phase('exhale', 4000, 0.5)] }],
    };
    assert.deepEqual(await record(entity), {
      ok: { id: 1, ...entity, started_date: '2025-03-10T10:00:00Z', completed_date: '2025-03-10T10:01:00.250Z' },
    });
    assert.equal(
      sql(s, 'SELECT started_date, completed_date, completion_type, sequences FROM breath_session_stats;'),
      '2025-03-10 10:00:00+00:00|2025-03-10 10:01:00.250+00:00|finished|' +
        '[{"phases":[{"phase_type":"countdown","duration_ms":3000,"completion_rate":1.0},' +
        '{"phase_type":"inhale","duration_ms":4000,"completion_rate":1.0},{"phase_type":"exhale","duration_ms":4000,"completion_rate":0.5}]}]',
    );
  });

  await t.test('an unreadable record is refused before the store, and nothing is stored or logged', async () => {
    const valid = session('2025-03-11T08:00:00Z');
    const { started_date, ...withoutStart } = valid;
    const cases = [
      [{ ...valid, completion_type: 'Finished' }, 'unknown variant `Finished`, expected one of `finished`, `skipped`, `snoozed`'],
      [session('2025-03-11T08:00:00Z', 'finished', [phase('hold_in', 4000, 1)]), 'unknown variant `hold_in`, expected one of `countdown`, `inhale`, `hold-in`, `exhale`, `hold-out`'],
      [session('2025-03-11T08:00:00Z', 'finished', [phase('inhale', 4000.5, 1)]), 'invalid type: floating point `4000.5`, expected u32'],
      [withoutStart, 'missing field `started_date`'],
    ];
    for (const [entity, reason] of cases) {
      const answer = await record(entity);
      const prefix = 'invalid args `entity` for command `breath_session_stats_create`: ';
      assert.ok(answer.err?.startsWith(prefix), JSON.stringify(answer));
      if (typeof reason === 'string') assert.equal(answer.err.slice(prefix.length), reason);
    }
    assert.equal(sql(s, 'SELECT count(*) FROM breath_session_stats;'), '1');
    assert.ok(!s.readLog().includes('breath_session_stats_create failed'));
    // The largest duration the record holds is accepted.
    assert.equal((await record(session('2025-03-11T08:00:00Z', 'finished', [phase('inhale', 4294967295, 0)]))).ok.id, 2);
  });

  await t.test('a failing insert answers the storage error and logs it once', async () => {
    sql(s, "CREATE TRIGGER refuse BEFORE INSERT ON breath_session_stats BEGIN SELECT RAISE(ABORT, 'boom'); END;");
    assert.deepEqual(await record(session('2025-03-12T08:00:00Z')), { err: 'Storage error: boom' });
    sql(s, 'DROP TRIGGER refuse;');
    const lines = s.readLog().split('\n').filter((line) => line.includes('breath_session_stats_create failed'));
    assert.deepEqual(lines.map((line) => line.replace(/^.*?\]\[ERROR\]/, '[ERROR]')), [
      '[ERROR][zeduv_data::data::stats::stats_repository] breath_session_stats_create failed: Storage error: boom',
    ]);
    assert.equal(sql(s, 'SELECT count(*) FROM breath_session_stats;'), '2');
  });

  await t.test('Day keys a start by its local date; each answer writes one timing line', async () => {
    assert.equal((await record(session('2025-03-09T23:30:00Z'))).ok.id, 3);
    const before = timingLines(s, 'get_stats_aggregation').length;
    const answer = await invoke(driven, 'get_stats_aggregation', {
      query: { period: 'Day', created_date_filter: filter('2025-03-09T00:00:00Z', '2025-03-10T06:00:00Z') },
    });
    assert.deepEqual(Object.keys(answer.ok.period_groups), ['2025-03-10T00:00:00Z']);
    assert.equal(answer.ok.total.computed.session_count, 1);
    const lines = timingLines(s, 'get_stats_aggregation');
    assert.equal(lines.length, before + 1);
    assert.ok(lines.at(-1).includes(`[INFO][${aggregationTarget}] get_stats_aggregation[performance]: `), lines.at(-1));
  });

  await t.test('a row an outside tool made unreadable is left out of every read, and named in the log once', async () => {
    assert.equal((await record(session('2025-01-15T12:00:00Z'))).ok.id, 4);
    const january = filter('2025-01-01T00:00:00Z', '2025-02-01T00:00:00Z');
    const reads = [
      ['get_stats_aggregation', { query: { period: 'Month', created_date_filter: null } }],
      ['get_stats_aggregation', { query: { period: 'Day', created_date_filter: january } }],
      ['get_streaks_aggregation', { query: { created_date_filter: null } }],
      ['get_streaks_aggregation', { query: { created_date_filter: january } }],
      ['get_stats_insights', { query: { created_date_filter: null } }],
      ['get_stats_insights', { query: { created_date_filter: january } }],
      ['get_todays_streak_completion_progress', {}],
    ];
    const sessions = async (range) =>
      (await invoke(driven, 'get_stats_aggregation', { query: { period: 'Month', created_date_filter: range } })).ok.total.computed
        .session_count;
    const allTime = await sessions(null);
    assert.equal(await sessions(january), 1);
    // A malformed list of phases, a start that is no date, a completion of the wrong type.
    const warning = (cause) => `[WARN][zeduv_data::data::stats::stats_repository] breath_session_stats row 4 left out of the statistics: ${cause}`;
    const warnings = () => s.readLog().split('\n').filter((line) => line.includes('left out of the statistics')).map((line) => line.replace(/^.*?\]\[WARN\]/, '[WARN]'));
    const damages = [
      [`sequences = '[{"phases":[{"phase_type":"inhale"'`, 'Conversion error from type Text at index: 4, EOF while parsing an object at line 1 column 34'],
      ["started_date = '2025-01-15 12:00'", 'Conversion error from type Text at index: 1, invalid date and time "2025-01-15 12:00"'],
      ['completion_type = 3', 'Conversion error from type Text at index: 3, invalid BreathSessionCompletionType: 3'],
    ];
    for (const [damage, cause] of damages) {
      const before = warnings().length;
      sql(s, `UPDATE breath_session_stats SET ${damage} WHERE id = 4;`);
      for (const [command, args] of reads) assert.ok('ok' in (await invoke(driven, command, args)), `${command} ${damage}`);
      for (const [command, args] of reads) assert.ok('ok' in (await invoke(driven, command, args)), `${command} ${damage}`);
      assert.equal(await sessions(january), 0);
      assert.equal(await sessions(null), allTime - 1);
      assert.deepEqual(warnings().slice(before), [warning(cause)], damage);
      sql(s, "UPDATE breath_session_stats SET started_date = '2025-01-15 12:00:00+00:00', completion_type = 'finished', " +
        `sequences = '[{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":1.0},{"phase_type":"exhale","duration_ms":4000,"completion_rate":1.0}]}]' WHERE id = 4;`);
      assert.equal(await sessions(january), 1, 'the repaired row is read again');
    }
  });

  await t.test("today's progress is measured against the stored rule, also with streaks off", async () => {
    // The default rule: three finished sessions a day.
    assert.equal((await record(session(new Date().toISOString()))).ok.id, 5);
    const expected = '{"MinSessionCount":{"target":3,"current":1,"progress":33.33333333333333}}';
    assert.deepEqual(await invokeText(driven, 'get_todays_streak_completion_progress'), { ok: expected });
    const settings = (await invoke(driven, 'load_settings')).ok;
    settings.streak_settings.enabled = false;
    assert.deepEqual(await invoke(driven, 'save_settings', { newSettings: settings }), { ok: null });
    assert.deepEqual(await invokeText(driven, 'get_todays_streak_completion_progress'), { ok: expected });
  });

  await t.test('a streak carries over rest days until the next required day', async () => {
    const settings = (await invoke(driven, 'load_settings')).ok;
    settings.streak_settings = {
      enabled: true,
      criteria: { min_completion: { MinSessionCount: 1 }, break_days: { FixedRestDays: { rest_days: ['Sat', 'Sun'] } } },
    };
    assert.deepEqual(await invoke(driven, 'save_settings', { newSettings: settings }), { ok: null });
    // Friday 14 February 2025, the only session of its week.
    assert.equal((await record(session('2025-02-14T12:00:00+02:00'))).ok.id, 6);
    const streaks = async (to) =>
      (await invoke(driven, 'get_streaks_aggregation', { query: { created_date_filter: filter('2025-02-10T00:00:00+02:00', to) } })).ok;
    const monday = await streaks('2025-02-17T00:00:00+02:00');
    assert.deepEqual(streakDays(monday.computed.current_streak), [
      ['practiced', '2025-02-14T00:00:00Z', 1],
      ['rest', '2025-02-15T00:00:00Z', null],
      ['rest', '2025-02-16T00:00:00Z', null],
    ]);
    const tuesday = await streaks('2025-02-18T00:00:00+02:00');
    assert.equal(tuesday.computed.current_streak, null);
    assert.deepEqual(streakDays(tuesday.computed.longest_streak), [['practiced', '2025-02-14T00:00:00Z', 1]]);
  });

  await t.test('insights count the local days of the range through its as-of date', async () => {
    const answer = await invoke(driven, 'get_stats_insights', {
      query: { created_date_filter: filter('2025-03-03T00:00:00+02:00', '2025-03-10T00:00:00+02:00') },
    });
    assert.equal(answer.ok.span_days, 8);
    assert.equal(answer.ok.active_days, 0);
  });

  await t.test('records at the ends of the calendar and huge rates get numbers or an error text, never a crash', async () => {
    const huge = [phase('inhale', 4000, 1e308), phase('exhale', 4294967295, -1e308), phase('hold-in', 4000, 1e308), phase('inhale', 1, 1e308)];
    for (const start of ['0001-01-01T00:00:00Z', '9999-12-31T12:00:00Z', '9999-12-31T23:59:59.999999999Z', '2025-03-12T08:00:00Z']) {
      const answer = await record(session(start, 'skipped', huge));
      assert.ok('ok' in answer, JSON.stringify(answer));
    }
    const insights = await invoke(driven, 'get_stats_insights', { query: { created_date_filter: null } });
    assert.equal(insights.ok.first_session_date, '0001-01-01T00:00:00Z');
    assert.equal(insights.ok.totals.stats.inhalation_seconds_total, null, 'an infinite sum is written as null');
    // Dates an outside tool wrote: the numbers become texts under the column's TEXT affinity and
    // read as no date ("253402300799" sorts among the years), the offset texts read as dates.
    sql(
      s,
      "INSERT INTO breath_session_stats (started_date, completed_date, completion_type, sequences) VALUES " +
        "(-62135596800, NULL, 'finished', '[]'), (253402300799, 9000000000000000, 'snoozed', '[]'), " +
        "('0001-01-01T00:00:00-14:00', NULL, 'finished', '[]'), ('9999-12-31 23:59:59+14:00', NULL, 'finished', '[]');",
    );
    // All time and the whole calendar hold the two unreadable rows, which are left out; the
    // first and last years hold readable rows only, and a reversed range none.
    const filters = [
      null,
      filter('0001-01-01T00:00:00Z', '9999-12-31T23:59:59Z'),
      filter('0001-01-01T00:00:00Z', '0002-01-01T00:00:00Z'),
      filter('9999-01-01T00:00:00Z', '9999-12-31T23:59:59.999999999Z'),
      filter('9999-12-31T00:00:00Z', '0001-01-01T00:00:00Z'),
    ];
    const calls = [];
    for (const f of filters) {
      for (const period of ['DiscreteSession', 'Day', 'Week', 'Month', 'Year']) {
        calls.push(['get_stats_aggregation', { query: { period, created_date_filter: f } }]);
      }
      calls.push(['get_streaks_aggregation', { query: { created_date_filter: f } }]);
      calls.push(['get_stats_insights', { query: { created_date_filter: f } }]);
    }
    calls.push(['get_todays_streak_completion_progress', {}]);
    const settings = (await invoke(driven, 'load_settings')).ok;
    for (const criteria of [
      { min_completion: { CompletionRate: 0.5 }, break_days: { DynamicSkipDays: { allowed: 6 } } },
      { min_completion: { BreathCycles: 1 }, break_days: { FixedRestDays: { rest_days: ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] } } },
    ]) {
      settings.streak_settings.criteria = criteria;
      assert.deepEqual(await invoke(driven, 'save_settings', { newSettings: settings }), { ok: null });
      for (const [command, args] of calls) {
        const answer = await invoke(driven, command, args);
        const label = `${command} ${JSON.stringify(args)} ${JSON.stringify(criteria)}`;
        assert.ok('ok' in answer, `${label} ${JSON.stringify(answer).slice(0, 200)}`);
        // Every number is finite; what is not a number is null.
        JSON.stringify(answer.ok, (key, value) => {
          if (typeof value === 'number') assert.ok(Number.isFinite(value), label);
          return value;
        });
      }
    }
    const named = s.readLog().split('\n').filter((line) => / breath_session_stats row \d+ left out of the statistics: .*"(-62135596800|253402300799)"$/.test(line));
    assert.equal(named.length, 2, named.join('\n'));
    assert.equal(s.readLog().includes('panic'), false);
  });
});
