// The real pages with the four windows loaded and hidden (a release build with the test hooks,
// every view made at start; without them the program makes no page until a window shows): proportional set size per process (with
// its largest mappings) and in total, idle CPU over 60 s per thread (to find what wakes), and the
// bytes of script and style that each window's first render needs (from the build's chunk
// manifest). With a test build at hand (ZEDUV_TEST_BIN, default build/test/zeduv) it also times
// bridge round trips, the cost of each tick of the pages' polls.
//
// Extra environment for the program can be given as ZEDUV_BENCH_ENV="NAME=value NAME2=value".
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { startSession, waitFor, exited, sleep, programPath, repoRoot } from '../apps/desktop/tests/system/harness.mjs';
import { CLOCK_TICKS, dirtyKiB, pssKiB, readProc as read, threadTicks, tree } from '../apps/desktop/tests/system/proc-tree.mjs';

const IDLE_SECONDS = Number(process.env.ZEDUV_BENCH_IDLE_SECONDS ?? 60);
const SETTLE_SECONDS = Number(process.env.ZEDUV_BENCH_SETTLE_SECONDS ?? 20);
const extraEnv = Object.fromEntries(
  (process.env.ZEDUV_BENCH_ENV ?? '')
    .split(/\s+/)
    .filter(Boolean)
    .map((pair) => [pair.slice(0, pair.indexOf('=')), pair.slice(pair.indexOf('=') + 1)]),
);

// The largest mappings of a process by PSS, with their written memory: names the libraries a
// process pays for (the GL driver's compiler, for one) and how much of it is its own.
function largestMappings(pid, count = 5) {
  const by = new Map();
  let name = null;
  for (const line of read(`/proc/${pid}/smaps`).split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      name = head[1] ? head[1].replace(/.*\//, '') : '[anonymous]';
      if (!by.has(name)) by.set(name, { pss: 0, dirty: 0 });
      continue;
    }
    const field = /^(Pss|Private_Dirty):\s+(\d+) kB/.exec(line);
    if (field && name) by.get(name)[field[1] === 'Pss' ? 'pss' : 'dirty'] += Number(field[2]);
  }
  return [...by].sort((a, b) => b[1].pss - a[1].pss).slice(0, count);
}

// ---- bytes each window's first render needs ----
function firstRenderBytes(manifestPath) {
  if (!existsSync(manifestPath)) return null;
  const chunks = JSON.parse(readFileSync(manifestPath, 'utf8'));
  const [entryFile] = Object.entries(chunks).find(([, c]) => c.isEntry);
  const closure = (file, seen = new Set()) => {
    if (seen.has(file)) return seen;
    seen.add(file);
    for (const dep of chunks[file]?.imports ?? []) closure(dep, seen);
    for (const css of chunks[file]?.css ?? []) seen.add(css);
    return seen;
  };
  const roots = Object.entries(chunks).filter(([, c]) => /^src\/windows\/\w+Root\.tsx$/.test(c.module ?? ''));
  return roots.map(([file, c]) => {
    const files = closure(file, closure(entryFile));
    let script = 0;
    let style = 0;
    for (const f of files) {
      if (f.endsWith('.css')) style += chunks[f]?.bytes ?? 0;
      else script += chunks[f]?.bytes ?? 0;
    }
    return { root: c.module.replace(/^src\/windows\//, ''), script, style, files: files.size };
  });
}

// ---- bridge round trips (needs a test build for WebDriver) ----
async function roundTrips() {
  const { launchDriven, inWindow } = await import('../apps/desktop/tests/system/webdriver.mjs');
  const session = await startSession();
  try {
    session.writeSettings({ completed_onboarding: true });
    const driven = await launchDriven(session);
    const { ok } = await inWindow(driven, 'settings', async () => {
      const time = async (command, n) => {
        const start = performance.now();
        for (let i = 0; i < n; i++) await window.__ZEDUV_IPC__.invoke(command, {}).catch(() => {});
        return (performance.now() - start) / n;
      };
      return {
        version: await time('plugin:app|version', 200),
        shortcuts: await time('list_available_shortcuts', 200),
      };
    });
    console.log(`bridge round trip (test build): plugin:app|version ${ok.version.toFixed(2)} ms, ` +
      `list_available_shortcuts ${ok.shortcuts.toFixed(2)} ms`);
  } finally {
    await session.stop();
  }
}

if (process.argv.includes('--round-trips')) {
  await roundTrips();
} else {
  const manifest = join(dirname(programPath), 'apps/desktop/ui-dist-manifest.json');
  const bytes = firstRenderBytes(manifest);
  if (bytes) {
    console.log('script and style of each window\u2019s first render (uncompressed bytes):');
    for (const b of bytes) console.log(`  ${b.root.padEnd(22)} script ${b.script} B, style ${b.style} B (${b.files} files)`);
  }

  // ---- memory and idle CPU ----
  {
    const session = await startSession();
    try {
      session.writeSettings({ completed_onboarding: true }); // no onboarding: every window stays hidden
      const child = session.launch({
        program: process.env.ZEDUV_HOOKS_BIN ?? programPath,
        extraEnv: { ZEDUV_TEST_VIEWS_AT_START: '1', ...extraEnv },
      });
      await waitFor(() => session.readLog().includes('schedulers started'), { what: 'end of start-up', timeoutMs: 30000 });
      await waitFor(() => tree(child.pid).some((p) => p.name.startsWith('WebKitWebProces')), { what: 'the web process' });
      // The four pages load and render; for a while after, the web process collects the garbage of
      // loading and hands memory back, which is start-up work, not idling.
      await sleep(SETTLE_SECONDS * 1000);
      const procs = tree(child.pid);
      let total = 0;
      let totalDirty = 0;
      console.log('memory with four windows loaded and hidden (PSS; written memory):');
      for (const p of procs) {
        const kib = pssKiB(p.pid);
        const dirty = dirtyKiB(p.pid);
        total += kib;
        totalDirty += dirty;
        console.log(`  ${p.name.padEnd(18)} ${(kib / 1024).toFixed(1)} MiB; ${(dirty / 1024).toFixed(1)} MiB`);
        for (const [name, m] of largestMappings(p.pid))
          console.log(`      ${name.padEnd(34)} ${(m.pss / 1024).toFixed(1)} MiB; ${(m.dirty / 1024).toFixed(1)} MiB`);
      }
      console.log(`  ${'total'.padEnd(18)} ${(total / 1024).toFixed(1)} MiB; ${(totalDirty / 1024).toFixed(1)} MiB`);

      const before = threadTicks(procs);
      await sleep(IDLE_SECONDS * 1000);
      const after = threadTicks(procs);
      let used = 0;
      const busy = [];
      for (const [name, ticks] of after) {
        const d = ticks - (before.get(name) ?? 0);
        used += d;
        if (d > 0) busy.push([name, d]);
      }
      busy.sort((a, b) => b[1] - a[1]);
      const after60 = tree(child.pid).map((p) => [p.name, pssKiB(p.pid), dirtyKiB(p.pid)]);
      const mib = (k) => (k / 1024).toFixed(1);
      console.log(`memory after the idle period (PSS; written): ${after60.map(([n, k, u]) => `${n} ${mib(k)}; ${mib(u)}`).join(', ')}, ` +
        `total ${mib(after60.reduce((sum, [, k]) => sum + k, 0))}; ${mib(after60.reduce((sum, [, , u]) => sum + u, 0))} MiB`);
      console.log(`idle CPU over ${IDLE_SECONDS} s from ${SETTLE_SECONDS} s after start-up: ${((used / CLOCK_TICKS / IDLE_SECONDS) * 100).toFixed(2)} % of one core`);
      for (const [name, d] of busy) console.log(`  ${name.padEnd(40)} ${(d / CLOCK_TICKS).toFixed(2)} s`);
      child.kill('SIGTERM');
      await exited(child);
    } finally {
      await session.stop();
    }
  }

  // WebDriver needs a test build: run the round trips in a process of their own with it.
  const testBin = process.env.ZEDUV_TEST_BIN ?? join(repoRoot, 'build/test/zeduv');
  if (existsSync(testBin) && existsSync('/usr/bin/WebKitWebDriver')) {
    spawnSync(process.execPath, [fileURLToPath(import.meta.url), '--round-trips'], {
      stdio: 'inherit',
      env: { ...process.env, ZEDUV_BIN: testBin },
    });
  }
}
