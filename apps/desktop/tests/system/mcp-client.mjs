// An MCP client of the official SDK against the running program: the server's address and token
// come from its discovery file, as an AI client's companion reads them.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { waitFor } from './harness.mjs';

// The tools a client finds, in the order they are listed.
export const toolNames = [
  'show_main_breath_reminder',
  'show_micro_breath_reminder',
  'show_custom_breath_session',
  'get_settings',
  'update_settings',
  'list_breath_presets',
  'get_breath_preset',
  'create_breath_preset',
  'update_breath_preset',
  'delete_breath_preset',
  'list_breath_playlists',
  'get_breath_playlist',
  'create_breath_playlist',
  'update_breath_playlist',
  'delete_breath_playlist',
  'list_custom_visualizations',
  'get_custom_visualization',
  'create_custom_visualization',
  'update_custom_visualization',
  'delete_custom_visualization',
  'preview_custom_visualization',
  'get_display_info',
  'get_visualization_capabilities',
];

export async function connect(url, token, name = 'system-test') {
  const client = new Client({ name, version: '1.2.3' });
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  await client.connect(transport);
  return client;
}

// Waits for the discovery file of the program in `session` and connects to the server it names.
export async function connectWhenUp(session, { timeoutMs = 60000 } = {}) {
  const discoveryPath = join(session.dataDir, 'toolgate', 'mcp.json');
  await waitFor(() => existsSync(discoveryPath), { what: 'the MCP discovery file', timeoutMs, intervalMs: 20 });
  const { url, token } = JSON.parse(readFileSync(discoveryPath, 'utf8'));
  return connect(url, token);
}
