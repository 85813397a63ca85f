// An update server for the real program: a loopback HTTPS server with a certificate authority
// made by openssl for this run, a throwaway signing key made by update_signer (libsodium), the
// package the server offers (a script that marks its start), and the environment through which a
// test build reaches them. Also a stand-in for the deb/rpm installer that records its arguments
// and can fail or take its time.
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { programPath, repoRoot } from './harness.mjs';
import { startUpdateServer } from '../../../../libs/platform/update_client/tests/update_server.mjs';

const signer = process.env.ZEDUV_UPDATE_SIGNER ?? join(dirname(programPath), 'libs/platform/update_client/update_signer');
const certScript = join(repoRoot, 'libs/platform/update_client/tests/make_certs.sh');

export const manifestPath = '/app/updates/latest.json';

export async function startUpdates(session) {
  const dir = join(session.root, 'updates');
  mkdirSync(dir, { recursive: true });
  execFileSync(certScript, [join(dir, 'certs')]);
  const cert = (name) => readFileSync(join(dir, 'certs', name));
  const server = await startUpdateServer({ key: cert('server.key'), cert: cert('server.pem') });
  const stranger = await startUpdateServer({ key: cert('other-server.key'), cert: cert('other-server.pem') });
  session.onStop(async () => {
    await server.close();
    await stranger.close();
  });

  const keygen = (name) => execFileSync(signer, ['keygen', join(dir, name)], { encoding: 'utf8' }).trim();
  const pubkey = keygen('key');
  keygen('other-key');
  // A release signature, naming the version the package is released as and its kind.
  const sign = (bytes, { key = 'key', legacy = false, version = '1.7.0', kind = 'appimage' } = {}) => {
    const file = join(dir, `signed-${Math.random().toString(36).slice(2)}`);
    writeFileSync(file, bytes);
    return execFileSync(signer, ['sign', join(dir, key), file, version, kind, ...(legacy ? ['legacy'] : [])], { encoding: 'utf8' }).trim();
  };

  // The program as installed: an AppImage that is a script, in a folder of its own.
  const appDir = join(session.root, 'app');
  mkdirSync(appDir);
  const appimage = join(appDir, 'Zeduv.AppImage');
  writeFileSync(appimage, '#!/bin/sh\necho old version\n', { mode: 0o755 });
  const marker = join(session.root, 'restarted');
  // What the server offers: the new version, which says so when it starts.
  const pkg = Buffer.from('#!/bin/sh\necho "restarted $$" > "$UPDATE_MARKER"\n');

  // The installer stand-in: records its arguments, then does what the file "installer-mode" says
  // ("fail"; "held", which runs until the test releases it, at most 60 s; or succeeds at once).
  const installer = join(dir, 'installer');
  writeFileSync(
    installer,
    `#!/bin/sh
printf '%s\\n' "$@" > '${dir}/installer-args'
mode=$(cat '${dir}/installer-mode' 2>/dev/null)
if [ "$mode" = held ]; then
  i=0
  while [ ! -e '${dir}/installer-release' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
fi
if [ "$mode" = fail ]; then echo denied >&2; exit 1; fi
echo done > '${dir}/installer-finished'
`,
  );
  chmodSync(installer, 0o755);

  const updates = {
    server,
    stranger,
    pkg,
    appimage,
    marker,
    appDir,
    sign,
    // The manifest offering `version` with a package at `url` signed with `signature`; without
    // one, each kind's entry carries the package signed as that kind.
    offer(version, url = `${server.origin}/pkg/good`, signature = undefined) {
      const entry = (kind) => ({ url, signature: signature ?? sign(pkg, { version, kind }) });
      server.set(manifestPath, {
        body: JSON.stringify({ version, notes: 'Better breathing.', packages: { appimage: entry('appimage'), deb: entry('deb'), rpm: entry('rpm') } }),
      });
    },
    // `firstCheck`: seconds until the loop's first check (30 by default, as released).
    env({ kind = 'appimage', stallSeconds = 3, firstCheck = null } = {}) {
      return {
        ...(firstCheck === null ? {} : { ZEDUV_TEST_UPDATE_FIRST_CHECK_SECONDS: String(firstCheck) }),
        // Only a program started from an AppImage has $APPIMAGE.
        ...(kind === 'appimage' ? { APPIMAGE: appimage } : {}),
        UPDATE_MARKER: marker,
        ZEDUV_TEST_UPDATE_ENDPOINT: `${server.origin}${manifestPath}`,
        ZEDUV_TEST_UPDATE_CA: join(dir, 'certs', 'ca.pem'),
        ZEDUV_TEST_UPDATE_PUBKEY: pubkey,
        ZEDUV_TEST_UPDATE_INSTALLER: installer,
        ZEDUV_TEST_UPDATE_KIND: kind,
        ZEDUV_TEST_UPDATE_STALL_SECONDS: String(stallSeconds),
      };
    },
    installerMode(mode) {
      writeFileSync(join(dir, 'installer-mode'), mode);
    },
    installerArgs() {
      const file = join(dir, 'installer-args');
      return existsSync(file) ? readFileSync(file, 'utf8').trim().split('\n') : null;
    },
    installerFinished: () => existsSync(join(dir, 'installer-finished')),
    releaseInstaller: () => writeFileSync(join(dir, 'installer-release'), ''),
    appimageBytes: () => readFileSync(appimage),
    // Files beside the AppImage other than itself (a temporary copy left behind).
    leftovers: () => readdirSync(appDir).filter((f) => f !== 'Zeduv.AppImage'),
    tmpLeftovers: () => readdirSync(session.env.TMPDIR).filter((f) => f.startsWith('zeduv-update-')),
  };
  server.set('/pkg/good', { body: pkg });
  updates.offer('1.7.0');
  return updates;
}
