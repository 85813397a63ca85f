// The installable package end to end: scripts/package makes the deb (and the rpm) from the test
// build's binaries with the install rules of a release, the checks of a distribution pass, and
// the deb unpacked into a scratch folder is a working Zeduv: it starts under Xvfb, its companion
// program lets the SDK's stdio client and the inspector reach the MCP server (also after the
// server was switched off and on), and the updater installs a 1.7.0 deb through the package
// manager's path and restarts into it. Also: md5sums, manual pages, the third-party notice and
// the copyright file, and that two runs over one build make the same deb. One launch of the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createRequire } from 'node:module';
import { gunzipSync } from 'node:zlib';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { startSession, waitFor, holdMcpPorts, programPath, repoRoot, appId } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';
import { startUpdates } from './updates.mjs';
import { readPng } from './png.mjs';
import { toolNames } from './mcp-client.mjs';

const build = dirname(programPath);
// The bridge asks the session bus: Zeduv runs there, with its server off.
const notRunning = "Zeduv's MCP server is off: turn it on in Zeduv's settings, MCP section";
const minute = { timeoutMs: 60000 };
const invoke = (driven, command, args = {}) =>
  inWindow(driven, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);

const run = (file, args, options = {}) =>
  new Promise((resolve, reject) =>
    execFile(file, args, { maxBuffer: 64 << 20, ...options }, (error, stdout, stderr) =>
      error ? reject(new Error(`${file} ${args.join(' ')}: ${error.message}\n${stdout}\n${stderr}`)) : resolve(stdout),
    ),
  );

// The inspector's command line, started on the packaged companion program as an stdio server.
const inspectorCli = join(dirname(createRequire(import.meta.url).resolve('@modelcontextprotocol/inspector-cli/package.json')), 'build');
const inspect = async (env, bridge, ...args) =>
  JSON.parse(await run(process.execPath, ['index.js', bridge, ...args, '--', '--app-id', appId], { cwd: inspectorCli, env, timeout: 30000 }));

test('the deb of the test build: checks, contents, notices, the program and its companion, an update to 1.7.0', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const out = join(session.root, 'packages');

  // The same binaries make 1.6.2 and, with the version raised, the 1.7.0 the update server offers;
  // a packager's umask (027, 077) changes nothing in them.
  const withUmask = (mask, args) => run('sh', ['-c', `umask ${mask} && exec "$@"`, 'sh', join(repoRoot, 'scripts/package'), ...args], { timeout: 600000 });
  const made = await withUmask('027', [build, out, '--check']);
  await run(join(repoRoot, 'scripts/package'), [build, join(out, 'next'), '--version', '1.7.0', '--deb-only', '--quick'], { timeout: 600000 });
  const deb = join(out, 'zeduv_1.6.2_amd64.deb');
  const next = join(out, 'next', 'zeduv_1.7.0_amd64.deb');
  const root = join(session.root, 'installed');
  execFileSync('dpkg-deb', ['-x', deb, root]);
  const program = join(root, 'usr/bin/zeduv');
  const bridge = join(root, 'usr/bin/mcp-stdio-bridge');

  await t.test('the deb passes lintian, desktop-file-validate and appstreamcli; an rpm is made beside it', () => {
    assert.match(made, /desktop entry, metainfo and lintian checks passed/);
    if (existsSync('/usr/bin/rpmbuild')) {
      const rpm = join(out, readdirSync(out).find((f) => f.endsWith('.rpm')) ?? '');
      assert.match(rpm, /\/zeduv-1\.6\.2-1\.x86_64\.rpm$/);
      const query = (...args) => execFileSync('rpm', ['-qp', ...args, rpm], { encoding: 'utf8' }).trim();
      const files = query('-l').split('\n');
      for (const f of ['/usr/bin/mcp-stdio-bridge', `/usr/share/applications/${appId}.desktop`, '/usr/share/man/man1/zeduv.1.gz', '/usr/share/doc/zeduv', '/usr/share/doc/zeduv/THIRD-PARTY-NOTICES'])
        assert.ok(files.includes(f), `${f} in ${files.join('\n')}`);
      assert.equal(query('--qf', '%{LICENSE}'), 'LicenseRef-proprietary');
      assert.match(query('--changelog'), /^\* \w{3} \w{3} \d\d \d{4} The Zeduv makers <packages@zeduv\.app> - 1\.6\.2-1\n- \S/);
      // The linked libraries come from rpmbuild's own dependency generator.
      const requires = query('-R');
      for (const lib of ['libgtk-3.so.0()(64bit)', 'libsqlite3.so.0()(64bit)', 'libwebkit2gtk-4.1.so.0()(64bit)']) assert.ok(requires.includes(lib), requires);
    }
  });

  await t.test('two runs over the same build make the same deb, byte for byte, whatever the umask', async () => {
    await withUmask('077', [build, join(out, 'again'), '--deb-only']);
    assert.ok(readFileSync(join(out, 'again', 'zeduv_1.6.2_amd64.deb')).equals(readFileSync(deb)), 'the two debs differ');
  });

  await t.test('md5sums, manual pages, the changelog of the commit, the packaged --version without a display', () => {
    const sums = execFileSync('dpkg-deb', ['--info', deb, 'md5sums'], { encoding: 'utf8' });
    assert.match(sums, /^[0-9a-f]{32} {2}usr\/bin\/zeduv$/m);
    execFileSync('md5sum', ['--check', '--quiet', '-'], { cwd: root, input: sums });
    for (const page of ['zeduv', 'mcp-stdio-bridge']) {
      const text = gunzipSync(readFileSync(join(root, `usr/share/man/man1/${page}.1.gz`))).toString();
      assert.match(text, new RegExp(`^\\.TH ${page.toUpperCase().replace(/-/g, '\\\\-')} 1 "\\d{4}-\\d\\d-\\d\\d" "Zeduv 1\\.6\\.2"`, 'm'));
    }
    // The build's date is its commit's (SOURCE_DATE_EPOCH, by default the commit time when it was configured).
    const epoch = Number(readFileSync(join(build, 'package.env'), 'utf8').match(/^source_date_epoch=(\d+)$/m)[1]);
    const day = new Date(epoch * 1000).toISOString().slice(0, 10);
    assert.match(readFileSync(join(root, `usr/share/metainfo/${appId}.metainfo.xml`), 'utf8'), new RegExp(`<release version="1\\.6\\.2" date="${day}">`));
    assert.equal(execFileSync(program, ['--version'], { env: { PATH: process.env.PATH }, encoding: 'utf8' }), 'zeduv 1.6.2\n');
  });

  await t.test('the notice and the copyright file name every bundled package with its licence', () => {
    const notice = readFileSync(join(root, 'usr/share/doc/zeduv/THIRD-PARTY-NOTICES'), 'utf8');
    const copyright = readFileSync(join(root, 'usr/share/doc/zeduv/copyright'), 'utf8');
    // The packages the pages' bundles took files from, as the build listed them.
    const lists = join(build, 'apps/desktop/bundled-modules');
    const bundled = new Set();
    for (const list of readdirSync(lists))
      for (const file of JSON.parse(readFileSync(join(lists, list), 'utf8'))) {
        const parts = file.slice(file.lastIndexOf('/node_modules/') + 14).split('/');
        const name = parts[0].startsWith('@') ? `${parts[0]}/${parts[1]}` : parts[0];
        if (!name.startsWith('.')) bundled.add(name);
      }
    for (const name of ['react', 'react-dom', 'three', 'postprocessing', '@fontsource-variable/schibsted-grotesk', '@fontsource/zain'])
      assert.ok(bundled.has(name), `${name} among the bundled packages`);
    for (const name of bundled) {
      const escaped = name.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
      assert.match(notice, new RegExp(`^={78}\\n${escaped} \\S+\\nLicense: \\S.*\\n(Copyright: .+\\n)+`, 'm'), `${name} in the notice`);
      assert.match(copyright, new RegExp(`^Files: node_modules/${escaped}/\\*\\nCopyright: .+\\n(?: .+\\n)*License: \\S`, 'm'), `${name} in the copyright file`);
    }
    assert.match(notice, /^@fontsource\/zain \S+\nLicense: OFL-1\.1\n/m);
    // The C++ libraries compiled in from their headers, with their Debian versions.
    for (const [name, version, license, files] of [
      ['Boost.Asio and Boost.Beast', '1.81.0', 'BSL-1.0', 'include/boost'],
      ['date', '3.0.1', 'MIT', 'include/date'],
      ['nlohmann/json', '3.11.2', 'MIT', 'include/nlohmann'],
    ]) {
      const escaped = name.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
      assert.match(notice, new RegExp(`^={78}\\n${escaped} ${version.replace(/\./g, '\\.')}\\nLicense: ${license}\\n(Copyright: .+\\n)+Homepage: .+\\n\\n\\S`, 'm'), `${name} in the notice`);
      assert.match(copyright, new RegExp(`^Files: ${files}/\\*\\nCopyright: .+\\n(?: .+\\n)*License: ${license}\\n`, 'm'), `${name} in the copyright file`);
    }
    assert.match(copyright, /^License: BSL-1\.0\n Boost Software License - Version 1\.0/m);
    assert.match(copyright, /^Files: \*\nCopyright: \d{4} The Zeduv makers\nLicense: LicenseRef-proprietary\n/m);
    assert.match(readFileSync(join(root, `usr/share/metainfo/${appId}.metainfo.xml`), 'utf8'), /<project_license>LicenseRef-proprietary<\/project_license>/);
  });

  await t.test('control data: dependencies from the binaries, the indicator library, an emoji font; a tray panel suggested', () => {
    const field = (name, file = deb) => execFileSync('dpkg-deb', ['-f', file, name], { encoding: 'utf8' }).trim();
    assert.equal(field('Package'), 'zeduv');
    assert.equal(field('Version'), '1.6.2');
    assert.equal(field('Version', next), '1.7.0');
    const depends = field('Depends');
    for (const lib of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libsqlite3-0', 'libsodium23', 'libcurl4', 'libc6'])
      assert.match(depends, new RegExp(`(^|, )${lib}( |,|$)`), depends);
    assert.match(depends, /libayatana-appindicator3-1 \| libappindicator3-1/);
    // The emoji font is recommended; a tray panel only suggested, so that none pulls in GNOME Shell.
    assert.equal(field('Recommends'), 'fonts-noto-color-emoji');
    assert.equal(field('Suggests'), 'gnome-shell-extension-appindicator | plasma-workspace | xfce4-panel | lxqt-panel | cinnamon');
  });

  await t.test('files: both programs in /usr/bin, the entry, the metainfo, the icons, the tray images', () => {
    for (const f of [program, bridge]) assert.equal(statSync(f).mode & 0o777, 0o755, f);
    const entry = readFileSync(join(root, `usr/share/applications/${appId}.desktop`), 'utf8');
    assert.match(entry, /^Exec=zeduv$/m);
    assert.match(entry, new RegExp(`^Icon=${appId.replace(/\./g, '\\.')}$`, 'm'));
    assert.match(readFileSync(join(root, `usr/share/metainfo/${appId}.metainfo.xml`), 'utf8'), /<release version="1\.6\.2"/);
    for (const size of [32, 128, 256]) {
      const png = readPng(readFileSync(join(root, `usr/share/icons/hicolor/${size}x${size}/apps/${appId}.png`)));
      assert.deepEqual([png.width, png.height], [size, size]);
      assert.equal(png.pixel(size / 2, size / 2)[3], 255, `the ${size} px icon is drawn`);
    }
    assert.ok(existsSync(join(root, 'usr/share/zeduv/tray_icon_osx.png')));
    assert.ok(!existsSync(join(root, 'usr/bin/tray_icon_osx.png')), 'no images among the programs');
  });

  const release = await holdMcpPorts();
  t.after(release);
  const updates = await startUpdates(session);
  updates.offer('1.7.0', `${updates.server.origin}/pkg/next`, updates.sign(readFileSync(next), { kind: 'deb' }));
  updates.server.set('/pkg/next', { body: readFileSync(next) });
  // The package manager's stand-in: unpacks the deb it is given over the scratch installation.
  const installer = join(session.root, 'dpkg-stand-in');
  const record = join(session.root, 'installed-version');
  writeFileSync(installer, `#!/bin/sh\n[ "$1 $2" = "dpkg -i" ] || exit 3\ndpkg-deb -f "$3" Version > '${record}'\ndpkg-deb -x "$3" '${root}'\n`);
  chmodSync(installer, 0o755);

  session.writeSettings({ completed_onboarding: true, launch_at_login: true, auto_download_updates: false, mcp_settings: { enabled: true } });
  const driven = await launchDriven(session, {
    program,
    extraEnv: { ...updates.env({ kind: 'deb', firstCheck: 86400 }), ZEDUV_TEST_UPDATE_INSTALLER: installer },
  });
  const discoveryPath = join(session.dataDir, 'toolgate', 'mcp.json');
  await waitFor(() => session.readLog().includes('schedulers started'), { what: 'start-up', ...minute });
  await waitFor(() => existsSync(discoveryPath), { what: 'the discovery file' });

  const client = new Client({ name: 'package-test', version: '1.0.0' });
  const transport = new StdioClientTransport({ command: bridge, args: ['--app-id', appId], env: session.env, stderr: 'pipe' });
  await client.connect(transport);
  t.after(() => client.close());

  await t.test('the SDK stdio client through the packaged companion: initialize, the tools, a call', async () => {
    assert.equal(client.getServerVersion().name, 'Zeduv');
    assert.deepEqual((await client.listTools()).tools.map((tool) => tool.name), toolNames);
    const got = await client.callTool({ name: 'get_settings', arguments: {} });
    assert.deepEqual(got.structuredContent.mcp_settings, { enabled: true });
  });

  await t.test('the inspector in stdio mode lists the tools and calls one', async () => {
    const listed = await inspect(session.env, bridge, '--method', 'tools/list');
    assert.deepEqual(listed.tools.map((tool) => tool.name), toolNames);
    const called = await inspect(session.env, bridge, '--method', 'tools/call', '--tool-name', 'get_settings');
    assert.equal(called.isError, false);
  });

  await t.test('the server switched off: the call answers how to turn it on; switched on: it answers again', async () => {
    const settings = (await invoke(driven, 'load_settings')).ok;
    await invoke(driven, 'save_settings', { newSettings: { ...settings, mcp_settings: { enabled: false } } });
    await waitFor(() => !existsSync(discoveryPath), { what: 'the server stopped' });
    await assert.rejects(client.callTool({ name: 'get_settings', arguments: {} }), (e) => e.message.includes(notRunning));
    await invoke(driven, 'save_settings', { newSettings: { ...settings, mcp_settings: { enabled: true } } });
    await waitFor(() => existsSync(discoveryPath), { what: 'the server started again' });
    assert.equal((await client.listTools()).tools.length, toolNames.length);
  });

  await t.test('the login entry written by the installed program launches the installed program', () => {
    const entry = readFileSync(join(session.env.XDG_CONFIG_HOME, 'autostart', 'Zeduv.desktop'), 'utf8');
    assert.match(entry, new RegExp(`^Exec="${program.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}"$`, 'm'));
  });

  await t.test('the updater installs the 1.7.0 deb through the package manager and restarts into it', async () => {
    await invoke(driven, 'updater_check');
    assert.deepEqual((await invoke(driven, 'updater_status')).ok, { state: 'available', version: '1.7.0' });
    await invoke(driven, 'updater_download');
    await waitFor(async () => (await invoke(driven, 'updater_status')).ok?.state === 'ready', { what: 'the download', ...minute });
    const starts = () => (session.readLog().match(/\[INFO\]\[zeduv_lib\] schedulers started$/gm) ?? []).length;
    assert.equal(starts(), 1);
    // The page goes away with the restart: its answer is not waited for.
    void invoke(driven, 'updater_restart_to_update').catch(() => {});
    await waitFor(() => starts() === 2, { what: 'the restarted program', ...minute });
    assert.match(session.readLog(), /updater: installed 1\.7\.0 restart=true/);
    assert.equal(readFileSync(record, 'utf8').trim(), '1.7.0');
    // The installation is now the 1.7.0 package's, and the same process runs its program.
    assert.match(gunzipSync(readFileSync(join(root, 'usr/share/doc/zeduv/changelog.gz'))).toString(), /^zeduv \(1\.7\.0\)/);
    assert.equal(driven.app.exitCode, null, driven.app.output);
  });
});
