// The program's two options, as a packager's tools and a user in a terminal use them: with no
// display, no session bus and an empty home, `zeduv --help` and `zeduv --version` print and end
// with status 0 at once, starting nothing and writing nothing. The companion program answers the
// same two. Installs nothing.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { programPath, repoRoot } from "./harness.mjs";

const bridgePath = join(dirname(programPath), "mcp-stdio-bridge");
const version = readFileSync(join(repoRoot, "CMakeLists.txt"), "utf8").match(
  /set\(ZEDUV_VERSION ([0-9.]+) /,
)[1];

// Runs `file args` with nothing of a desktop around it: no DISPLAY, WAYLAND_DISPLAY or session bus.
const bare = (file, args, home) =>
  new Promise((resolve) =>
    execFile(
      file,
      args,
      {
        env: { PATH: process.env.PATH, HOME: home, LANG: "C.UTF-8" },
        timeout: 60000,
      },
      (error, stdout, stderr) =>
        resolve({
          code: error ? (error.code ?? error.signal) : 0,
          stdout,
          stderr,
        }),
    ),
  );

test("--help and --version without a display", async (t) => {
  const home = mkdtempSync(join(tmpdir(), "zeduv-command-line-"));
  t.after(() => rmSync(home, { recursive: true, force: true }));

  await t.test(
    "zeduv --help prints the usage and the options, and ends with 0",
    async () => {
      const got = await bare(programPath, ["--help"], home);
      assert.deepEqual([got.code, got.stderr], [0, ""]);
      assert.match(got.stdout, /^usage: zeduv \[--help \| --version\]\n/);
      assert.match(
        got.stdout,
        /^ {2}--version {2}print the version and exit$/m,
      );
      assert.match(got.stdout, /gnome-shell-extension-appindicator/);
    },
  );

  await t.test(
    "zeduv --version prints the version, and ends with 0",
    async () => {
      assert.deepEqual(await bare(programPath, ["--version"], home), {
        code: 0,
        stdout: `zeduv ${version}\n`,
        stderr: "",
      });
    },
  );

  await t.test("mcp-stdio-bridge answers the same two", async () => {
    assert.deepEqual(await bare(bridgePath, ["--version"], home), {
      code: 0,
      stdout: `mcp-stdio-bridge ${version}\n`,
      stderr: "",
    });
    const help = await bare(bridgePath, ["--help"], home);
    assert.deepEqual([help.code, help.stderr], [0, ""]);
    assert.match(help.stdout, /^usage: mcp-stdio-bridge --app-id ID\n/);
  });

  await t.test("nothing was started or written: the home stays empty", () => {
    assert.deepEqual(readdirSync(home), []);
  });
});
