// The MCP server form and what saving and removing a server do, against a real SQLite.
import { describe, expect, it } from 'vitest';
import { configFromDraft, draftFromConfig, EMPTY_DRAFT } from '../../src/app/settings/mcp-server-draft';
import { removeMcpServer, saveMcpServer } from '../../src/tools/mcp/mcp-server-actions';
import { loadMcpServers } from '../../src/tools/mcp/mcp-server-store';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

describe('the MCP server form', () => {
  it.each([
    { draft: { ...EMPTY_DRAFT }, error: 'Give the server a name.' },
    { draft: { ...EMPTY_DRAFT, name: 'A' }, error: 'stdio MCP servers need command.' },
    { draft: { ...EMPTY_DRAFT, name: 'A', transport: 'http' as const }, error: 'HTTP MCP servers need url.' },
    {
      draft: { ...EMPTY_DRAFT, name: 'A', command: 'x', secretsText: '1X=v' },
      error:
        "Invalid MCP env var name '1X'. Use letters, numbers, and underscores, starting with a letter or underscore.",
    },
  ])('refuses: $error', ({ draft, error }) => {
    expect(() => configFromDraft(draft, null, 'mcp-new')).toThrow(error);
  });

  it('turns a stdio form into a record that names its secrets only', () => {
    const { config, secrets } = configFromDraft(
      { ...EMPTY_DRAFT, name: ' Everything ', command: 'node', argsText: 'index.js\nstdio\n', secretsText: 'TOKEN = abc' },
      null,
      'mcp-new',
    );
    expect(config).toMatchObject({
      id: 'mcp-new',
      name: 'Everything',
      command: 'node',
      args: ['index.js', 'stdio'],
      env: {},
      env_keys: ['TOKEN'],
      has_secure_env: true,
    });
    expect(secrets).toEqual({ TOKEN: 'abc' });
    const again = configFromDraft(draftFromConfig(config), config, 'unused');
    expect(again).toEqual({ config, secrets: null });
  });

  it('keeps header values out of an http record', () => {
    const { config, secrets } = configFromDraft(
      { ...EMPTY_DRAFT, name: 'Web', transport: 'http', url: ' http://x/mcp ', secretsText: 'Authorization: Bearer t' },
      null,
      'mcp-web',
    );
    expect(config).toMatchObject({ url: 'http://x/mcp', headers: {}, has_secure_headers: true, command: '' });
    expect(secrets).toEqual({ Authorization: 'Bearer t' });
  });
});

describe('saving and removing a server', () => {
  it('stores the secrets in the keychain, saves the server and connects it', async () => {
    const calls: [string, unknown][] = [];
    for (const command of ['mcp_save_server_env_secrets', 'mcp_connect', 'mcp_disconnect', 'mcp_delete_server_secrets', 'mcp_delete_server_env_secrets', 'tool_uninstall_mcp_server']) {
      backend.commands.set(command, (args) => {
        calls.push([command, args]);
        return command === 'tool_uninstall_mcp_server' ? { success: true, output: 'Removed managed MCP install at /m/x', removed_path: '/m/x' } : command === 'mcp_connect' ? [] : null;
      });
    }
    const { config, secrets } = configFromDraft(
      { ...EMPTY_DRAFT, name: 'X', command: 'node', secretsText: 'TOKEN=abc' },
      null,
      'mcp-x',
    );
    await saveMcpServer({ ...config, install_path: '/m/x' }, secrets);
    expect(calls.map(([command]) => command)).toEqual(['mcp_save_server_env_secrets', 'mcp_connect']);
    expect(await loadMcpServers()).toHaveLength(1);

    calls.length = 0;
    const text = await removeMcpServer({ ...config, install_path: '/m/x' });
    expect(text).toBe("Removed MCP server 'X' from settings. Removed managed MCP install at /m/x");
    expect(calls.map(([command]) => command)).toEqual([
      'mcp_disconnect',
      'mcp_delete_server_secrets',
      'mcp_delete_server_env_secrets',
      'tool_uninstall_mcp_server',
    ]);
    expect(await loadMcpServers()).toEqual([]);
  });
});
