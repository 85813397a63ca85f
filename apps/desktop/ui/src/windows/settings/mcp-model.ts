// What the MCP panel derives from the bridge's answers, as plain functions: the client rows, the
// time since a client was last seen, the masked token and the configuration tabs.

import type { ConnectedClient, ConnectionConfigs, Status } from '../../lib/bindings';

export type { ConnectedClient, ConnectionConfigs };
/** The bridge's answer to "status". */
export type McpStatus = Status;

export const BULLET = '\u2022';
const MAX_BULLETS = 32;

/** One bullet per character of the token, at most 32. */
export const maskToken = (token: string) => BULLET.repeat(Math.min([...token].length, MAX_BULLETS));

/** The name a client row shows: its name, else its user agent, else "Unknown client". */
export const clientLabel = (client: ConnectedClient) => client.name ?? client.userAgent ?? 'Unknown client';

/** "just now", "{m}m ago", "{h}h ago" or "{d}d ago" for a time in milliseconds since the epoch. */
export function sinceText(lastSeen: number, now: number): string {
  const s = Math.max(0, Math.round((now - lastSeen) / 1000));
  if (s < 60) return 'just now';
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h}h ago`;
  return `${Math.round(h / 24)}d ago`;
}

export type ClientTab = 'claudeCode' | 'cursor' | 'vscode' | 'codex' | 'claudeDesktop';

export interface ConfigTab {
  value: ClientTab;
  label: string;
  hint: string;
  /** The configuration as shown and copied: objects as JSON with two-space indentation. */
  text: string;
}

const TABS: { value: ClientTab; label: string; hint: string }[] = [
  { value: 'claudeCode', label: 'Claude Code', hint: 'Run this in your terminal.' },
  { value: 'cursor', label: 'Cursor', hint: 'Add this to the mcpServers in ~/.cursor/mcp.json.' },
  { value: 'vscode', label: 'VS Code', hint: 'Add this to the servers in .vscode/mcp.json.' },
  { value: 'codex', label: 'Codex', hint: 'Add this to ~/.codex/config.toml.' },
  {
    value: 'claudeDesktop',
    label: 'Claude Desktop',
    hint: 'In Claude Desktop, open Settings \u2192 Developer \u2192 Edit Config, add this to the mcpServers in claude_desktop_config.json and restart Claude.',
  },
];

/** The configuration tabs in their order; Claude Desktop only when there is a bridge program. */
export function configTabs(configs: ConnectionConfigs): ConfigTab[] {
  return TABS.filter((tab) => tab.value !== 'claudeDesktop' || configs.claudeDesktop != null).map((tab) => {
    const member = configs[tab.value];
    return { ...tab, text: typeof member === 'string' ? member : JSON.stringify(member, null, 2) };
  });
}

/** A configuration's text with every copy of the token masked, for showing it on screen. */
export function maskConfig(text: string, token: string): string {
  return token ? text.split(token).join(maskToken(token)) : text;
}

/**
 * The height that shows the first two lines of chips, from their top offsets; null when they
 * fit on two lines. The clip ends 6 pixels above the third line.
 */
export function twoLineClip(tops: number[]): number | null {
  const lines = [...new Set(tops)].sort((a, b) => a - b);
  return lines.length > 2 ? lines[2] - lines[0] - 6 : null;
}

/** What a failed rotation shows: its text, else its message, else a general line. */
export function rotationError(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error && error.message) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return 'Could not rotate token';
}
