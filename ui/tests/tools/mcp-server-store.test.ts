// The saved MCP servers against a real SQLite with the backend's table definition.
import { describe, expect, it, vi } from 'vitest';
import { getSetting, setSetting } from '../../src/data/settings';
import { loadMcpServers, reconnectMcpServers, saveMcpServers } from '../../src/tools/mcp/mcp-server-store';
import { normalizeMcpServerConfig } from '../../src/tools/mcp/mcp-servers';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

const files = normalizeMcpServerConfig({ id: 'files', name: 'files', command: 'node', args: ['x.js'] });
const web = normalizeMcpServerConfig({
  id: 'web',
  name: 'Web',
  transport: 'http',
  url: 'http://127.0.0.1:1/mcp',
  enabled: false,
});

describe('saved MCP servers', () => {
  it('are listed by name without case and replaced as a whole', async () => {
    await saveMcpServers([web, files]);
    expect((await loadMcpServers()).map((server) => server.id)).toEqual(['files', 'web']);
    await saveMcpServers([web]);
    expect(await loadMcpServers()).toEqual([web]);
    expect(await getSetting('mcp_servers')).toEqual([web]);
  });

  it('move plain secrets of an older list into the keychain and keep only their names', async () => {
    const saved: unknown[] = [];
    backend.commands.set('mcp_save_server_env_secrets', (args) => saved.push(args));
    backend.commands.set('mcp_save_server_secrets', (args) => saved.push(args));
    await setSetting('mcp_servers', [
      { ...files, env: { TOKEN: 'plain' } },
      { ...web, headers: { Authorization: 'Bearer plain' } },
    ]);
    const loaded = await loadMcpServers();
    expect(saved).toEqual([
      { serverId: 'files', env: { TOKEN: 'plain' } },
      { serverId: 'web', headers: { Authorization: 'Bearer plain' } },
    ]);
    expect(loaded.find((server) => server.id === 'files')).toMatchObject({
      env: {},
      env_keys: ['TOKEN'],
      has_secure_env: true,
    });
    expect(loaded.find((server) => server.id === 'web')).toMatchObject({ headers: {}, has_secure_headers: true });
    const rows = backend.sqlite.database().exec('SELECT transport_config FROM mcp_servers');
    expect(JSON.stringify(rows)).not.toContain('plain');
    expect(JSON.stringify(await getSetting('mcp_servers'))).not.toContain('plain');
  });

  it('reconnect at start when enabled and not yet connected, a failure only logged', async () => {
    const other = normalizeMcpServerConfig({ id: 'other', name: 'Other', command: 'missing' });
    await saveMcpServers([files, web, other]);
    const connected: string[] = [];
    backend.commands.set('mcp_list_servers', () => [{ ...files, negotiated_protocol_version: '2025-11-25' }]);
    backend.commands.set('mcp_connect', (args) => {
      const { config } = args as { config: { id: string } };
      connected.push(config.id);
      if (config.id === 'other') throw "Failed to spawn MCP server 'missing': No such file or directory";
      return [];
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await reconnectMcpServers();
    expect(connected).toEqual(['other']);
    expect(logged).toHaveBeenCalledWith("[app] failed to reconnect MCP server 'Other'", expect.anything());
    logged.mockRestore();
  });
});
