// An MCP client of the official SDK against the running program: the server's address and token
// come from its discovery file, as an AI client's companion reads them.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { waitFor } from './harness.mjs';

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
