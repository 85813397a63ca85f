// The MCP panel: what it derives from the bridge's answers, the section against the fake core
// (polling from the first showing, the status, the masked token and configurations, rotation),
// and the plugin's install guide.
import { fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeCore } from '../../test/fakeCore';
import { renderWindow, skipAnimations, tick } from '../../test/renderWindow';
import { McpSection, PluginSection } from './mcp';
import { SettingsFormProvider } from '../../components/settings/form';
import { configTabs, maskConfig, maskToken, rotationError, sinceText, twoLineClip, type ConnectionConfigs } from './mcp-model';

const TOKEN = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ'; // 43 characters

const configs = (over: Partial<ConnectionConfigs> = {}): ConnectionConfigs => ({
  name: 'zeduv',
  url: 'http://127.0.0.1:43110/mcp',
  token: TOKEN,
  claudeCode: `claude mcp add --transport http zeduv http://127.0.0.1:43110/mcp --header "Authorization: Bearer ${TOKEN}"`,
  cursor: { zeduv: { url: 'http://127.0.0.1:43110/mcp', headers: { Authorization: `Bearer ${TOKEN}` } } },
  vscode: { zeduv: { type: 'http', url: 'http://127.0.0.1:43110/mcp' } },
  codex: '[mcp_servers.zeduv]\nurl = "http://127.0.0.1:43110/mcp"',
  claudeDesktop: null,
  ...over,
});

describe('what the panel derives', () => {
  it('reads the time since a client was last seen', () => {
    const now = 1_000_000_000;
    const cases: [number, string][] = [
      [-5, 'just now'], // a clock a little ahead
      [0, 'just now'],
      [59, 'just now'],
      [89, '1m ago'],
      [90, '2m ago'],
      [59 * 60 + 29, '59m ago'],
      [59 * 60 + 30, '1h ago'],
      [23 * 3600, '23h ago'],
      [30 * 3600, '1d ago'],
    ];
    for (const [ago, text] of cases) expect(sinceText(now - ago * 1000, now), `${ago}s`).toBe(text);
  });

  it('masks a token with at most 32 bullets, also inside a configuration', () => {
    expect(maskToken(TOKEN)).toBe('\u2022'.repeat(32));
    expect(maskToken('abc')).toBe('\u2022\u2022\u2022');
    const text = configTabs(configs())[0].text;
    expect(maskConfig(text, TOKEN)).not.toContain(TOKEN);
    expect(maskConfig(text, TOKEN)).toContain(`Bearer ${maskToken(TOKEN)}"`);
    expect(maskConfig(text, '')).toBe(text);
  });

  it('offers Claude Desktop only with a bridge program, objects as indented JSON', () => {
    const four = configTabs(configs());
    expect(four.map((t) => t.label)).toEqual(['Claude Code', 'Cursor', 'VS Code', 'Codex']);
    expect(four[1].text).toBe(JSON.stringify(configs().cursor, null, 2));
    expect(four[1].text).toContain('\n  "zeduv": {\n    "url"');
    expect(four[3].text).toBe(configs().codex);
    const five = configTabs(configs({ claudeDesktop: { zeduv: { command: '/opt/zeduv/mcp-stdio-bridge' } } }));
    expect(five.at(-1)?.label).toBe('Claude Desktop');
  });

  it('clips the tool chips to two lines only when they take three', () => {
    expect(twoLineClip([])).toBeNull();
    expect(twoLineClip([0, 0, 24, 24])).toBeNull();
    expect(twoLineClip([48, 0, 24, 0, 48, 24])).toBe(42);
  });

  it('words a failed rotation from whatever the command rejected with', () => {
    expect(rotationError('disk full')).toBe('disk full');
    expect(rotationError(new Error('no token'))).toBe('no token');
    expect(rotationError({ message: 'object' })).toBe('object');
    expect(rotationError(42)).toBe('Could not rotate token');
  });
});

describe('the MCP section', () => {
  skipAnimations();
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] }));
  afterEach(() => vi.useRealTimers());

  const running = (clients: unknown[] = []) => ({
    running: true,
    url: 'http://127.0.0.1:43110/mcp',
    port: 43110,
    tools: ['show_main_breath_reminder', 'get_settings'],
    clients,
    pendingRequests: [],
  });

  function core(state: { status: unknown; configs: unknown }) {
    return new FakeCore()
      .answer('plugin:toolgate|status', () => state.status)
      .answer('plugin:toolgate|connection_configs', () => state.configs);
  }

  it('polls every 2 s while switched off, showing only the switch and the plugin card', async () => {
    const fake = core({ status: { running: false, url: null, tools: [], clients: [] }, configs: null });
    await renderWindow(() => <McpSection enabled={false} onEnabledChange={() => {}} />, fake);
    expect(fake.callsOf('plugin:toolgate|status')).toHaveLength(1);
    await tick(4000);
    expect(fake.callsOf('plugin:toolgate|status')).toHaveLength(3);
    expect(fake.callsOf('plugin:toolgate|connection_configs')).toHaveLength(3);
    expect(screen.getByRole('switch')).toBeTruthy();
    expect(screen.getByText('Zeduv agent plugin for Claude Code')).toBeTruthy();
    expect(screen.queryByText('Starting…')).toBeNull();
    expect(screen.queryByText('Manual setup')).toBeNull();
  });

  it('shows "Starting…" until a poll sees the server, then its address, tools and clients', async () => {
    const state = { status: { running: false, url: null, tools: [], clients: [] } as unknown, configs: null as unknown };
    const fake = core(state);
    await renderWindow(() => <McpSection enabled onEnabledChange={() => {}} />, fake);
    expect(screen.getByText('Starting…')).toBeTruthy();

    const now = Date.now();
    state.status = running([
      { key: 'name:a', name: null, version: '1.2.0', userAgent: null, firstSeen: now, lastSeen: now - 90_000 },
      { key: 'ua:b', name: null, version: null, userAgent: 'curl/8', firstSeen: now, lastSeen: now },
    ]);
    state.configs = configs();
    await tick(2000);
    expect(screen.getByText('http://127.0.0.1:43110/mcp')).toBeTruthy();
    expect(screen.getByText('get_settings')).toBeTruthy();
    const rows = screen.getAllByRole('listitem').filter((li) => li.closest('[data-mcp-clients]'));
    expect(rows.map((r) => r.textContent)).toEqual(['Unknown client1.2.02m ago', 'curl/8just now']);
    expect(within(rows[0]).getByText('1.2.0').className).toContain('font-mono');

    // The token and the configuration are masked until shown; copying copies the real text.
    const box = document.querySelector('[data-mcp-token]')!;
    expect(box.textContent).toBe('\u2022'.repeat(32));
    expect(document.querySelector('[data-mcp-manual] pre')!.textContent).not.toContain(TOKEN);
    fireEvent.click(screen.getByRole('button', { name: 'Show token' }));
    expect(box.textContent).toBe(TOKEN);
    expect(document.querySelector('[data-mcp-manual] pre')!.textContent).toContain(TOKEN);
    fireEvent.click(screen.getByRole('button', { name: 'Hide token' }));
    const writeText = vi.fn(() => Promise.resolve());
    Object.assign(navigator, { clipboard: { writeText } });
    fireEvent.click(within(box.parentElement!).getByRole('button', { name: 'Copy' }));
    expect(writeText).toHaveBeenCalledWith(TOKEN);
  });

  it('rotation: closes once the new status and configurations have come, keeps the dialog with the error on failure', async () => {
    const state = {
      status: running([{ key: 'k', name: 'agent', version: null, userAgent: null, lastSeen: Date.now() }]) as unknown,
      configs: configs() as unknown,
    };
    const fake = core(state);
    fake.fail('plugin:toolgate|rotate_token', 'the token file could not be written', 1);
    fake.answer('plugin:toolgate|rotate_token', () => {
      state.status = running([]);
      state.configs = configs({ token: 'N'.repeat(43) });
      return null;
    });
    await renderWindow(() => <McpSection enabled onEnabledChange={() => {}} />, fake);
    await tick(0);

    fireEvent.click(screen.getByRole('button', { name: 'Rotate token' }));
    await tick(0);
    const dialog = screen.getByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Rotate token' }));
    await tick(0);
    expect(within(dialog).getByRole('alert').textContent).toBe('the token file could not be written');

    fake.delay('plugin:toolgate|status', 500);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Rotate token' }));
    await tick(100);
    expect(within(dialog).getByRole('button', { name: 'Rotating' })).toHaveProperty('disabled', true);
    expect(screen.queryByRole('alert')).toBeNull();
    await tick(600);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('No clients connected yet.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Show token' }));
    expect(document.querySelector('[data-mcp-token]')!.textContent).toBe('N'.repeat(43));
  });
});

describe('the plugin guide', () => {
  skipAnimations();
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] }));
  afterEach(() => vi.useRealTimers());

  const steps = (root: ParentNode) => [...root.querySelectorAll('pre')].map((pre) => pre.textContent);
  const COMMANDS = ['/plugin marketplace add zeduv/agent-plugin', '/plugin install zivaz-ozi-zeziv-iradov@zeduv'];

  it('adds the plugin\u2019s source before installing it, in both places, and names the source', async () => {
    const fake = new FakeCore()
      .answer('plugin:toolgate|status', () => ({ running: false, url: null, tools: [], clients: [] }))
      .answer('plugin:toolgate|connection_configs', () => null);
    const settings = { ...fake.settings, mcp_settings: { enabled: false } };
    const update = vi.fn();
    const { unmount } = await renderWindow(
      () => (
        <SettingsFormProvider value={settings} onChange={update}>
          <PluginSection />
        </SettingsFormProvider>
      ),
      fake,
    );
    const install = screen.getByRole('heading', { name: 'Install the plugin in Claude Code' }).parentElement!;
    expect(steps(install)).toEqual(COMMANDS);
    expect(within(install).getByText('Run them one at a time.')).toBeTruthy();
    expect(screen.getByText('Check the connection').parentElement!.textContent).toBe(
      'Check the connectionRun /mcp and check that zeduv is connected. Then ask Claude to \u201cstart a short breathing session\u201d, or to \u201cmake me a calm ocean-wave breathing visualization\u201d.',
    );

    const source = document.querySelector('[data-plugin-source]')!;
    expect(within(source as HTMLElement).getByRole('heading').textContent).toBe('Source & troubleshooting');
    expect(source.textContent).toContain('https://github.com/zeduv/agent-plugin');
    const writeText = vi.fn(() => Promise.resolve());
    Object.assign(navigator, { clipboard: { writeText } });
    fireEvent.click(within(source as HTMLElement).getByRole('button', { name: 'Copy' }));
    expect(writeText).toHaveBeenCalledWith('https://github.com/zeduv/agent-plugin');

    fireEvent.click(screen.getByRole('switch'));
    expect(update).toHaveBeenCalledTimes(1);
    unmount();

    await renderWindow(() => <McpSection enabled={false} onEnabledChange={() => {}} />, fake);
    const card = document.querySelector('[data-mcp-plugin-card]')!;
    expect(steps(card)).toEqual(COMMANDS);
    expect(card.textContent).toContain('Run them one at a time.');
  });
});
