// The model's MCP management tools against a fake backend with a real SQLite.
import { describe, expect, it } from 'vitest';
import { registerMcpManagementTools } from '../../src/tools/mcp/mcp-management-tools';
import type { McpServerConfig } from '../../src/tools/mcp/mcp-commands';
import { loadMcpServers, saveMcpServers } from '../../src/tools/mcp/mcp-server-store';
import { normalizeMcpServerConfig } from '../../src/tools/mcp/mcp-servers';
import { ToolRegistry } from '../../src/tools/tool-registry';
import type { ToolExecutionContext } from '../../src/tools/types';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

const registry = new ToolRegistry();
registerMcpManagementTools(registry);
const run = (name: string, input: Record<string, unknown> = {}) =>
  registry.get(name)!.execute({ id: 'c1', name, input }, {} as ToolExecutionContext);

const files = normalizeMcpServerConfig({ id: 'files', name: 'Files', command: 'node' });
const filesTwo = normalizeMcpServerConfig({ id: 'files-2', name: 'files', command: 'node' });

describe('list_mcp_servers and list_mcp_tools', () => {
  it('say when nothing is configured or connected', async () => {
    backend.commands.set('mcp_list_servers', () => []);
    backend.commands.set('mcp_list_tools', () => []);
    expect((await run('list_mcp_servers')).content).toBe('No MCP servers are configured in Vesk Tarn.');
    expect((await run('list_mcp_tools')).content).toBe(
      'No MCP tools are currently available because no MCP servers are connected.',
    );
  });

  it('list the tools per server, sorted and without duplicates', async () => {
    await saveMcpServers([files]);
    backend.commands.set('mcp_list_tools', () => [
      ['files', { name: 'write', description: '', input_schema: null }],
      ['files', { name: 'read', description: '', input_schema: null }],
      ['web', { name: 'fetch', description: '', input_schema: null }],
      ['web', { name: 'fetch', description: '', input_schema: null }],
      ['vesk-computer-use', { name: 'click', description: '', input_schema: null }],
    ]);
    expect((await run('list_mcp_tools')).content).toBe(
      'Available MCP tools:\n- Files (files): read, write\n- web: fetch',
    );
  });
});

describe('uninstall_mcp_server', () => {
  it('asks which one when a name fits several, and removes the one an id names', async () => {
    await saveMcpServers([files, filesTwo]);
    const several = await run('uninstall_mcp_server', { server: 'FILES' });
    expect(several).toMatchObject({
      content:
        "I found multiple MCP servers matching 'FILES': Files (files), files (files-2). Which one should I remove?",
      isError: false,
    });
    for (const command of ['mcp_disconnect', 'mcp_delete_server_secrets', 'mcp_delete_server_env_secrets']) {
      backend.commands.set(command, () => null);
    }
    const removed = await run('uninstall_mcp_server', { server: 'files-2' });
    expect(removed).toMatchObject({
      content: "Removed MCP server 'files' from settings.",
      metadata: { mcpToolsChanged: true },
    });
    const missing = await run('uninstall_mcp_server', { server: 'nothing' });
    expect(missing).toMatchObject({ content: "No MCP server matched 'nothing'. Available: Files", isError: true });
  });
});

describe('install_mcp_server', () => {
  it('installs, keeps the environment values in the keychain, saves and connects', async () => {
    const sent: Record<string, unknown> = {};
    backend.commands.set('tool_install_mcp_server_from_github', (args) => {
      Object.assign(sent, args);
      return {
        success: true,
        output: "Installed MCP server 'echo' to /m/echo (runtime cwd: /m/echo)",
        server: normalizeMcpServerConfig({ id: 'u1', name: 'echo', command: 'node', args: ['index.js'] }),
        install_path: '/m/echo',
      };
    });
    const keychain: unknown[] = [];
    backend.commands.set('mcp_save_server_env_secrets', (args) => keychain.push(args));
    backend.commands.set('mcp_connect', () => {
      throw 'MCP server closed connection';
    });
    const result = await run('install_mcp_server', { repo: 'acme/echo', env: { API_KEY: 'k' } });
    expect(JSON.stringify(sent)).not.toContain('API_KEY');
    expect(sent).toMatchObject({ input: { run_install_scripts: false } });
    expect(keychain).toEqual([{ serverId: 'u1', env: { API_KEY: 'k' } }]);
    expect(result).toMatchObject({
      isError: true,
      content:
        "Installed MCP server 'echo' to /m/echo (runtime cwd: /m/echo)\nServer saved, but auto-connect failed: MCP server closed connection",
    });
    backend.commands.set('mcp_connect', () => []);
    const connected = await run('install_mcp_server', { repo: 'acme/echo', run_install_scripts: true });
    expect(sent).toMatchObject({ input: { run_install_scripts: true } });
    expect(connected.content).toBe("Installed MCP server 'echo' to /m/echo (runtime cwd: /m/echo) Server connected.");
  });
});

describe('configure_mcp_server', () => {
  const secrets = new Map<string, Record<string, string>>();
  const keychain = () => {
    for (const [command, kind] of [
      ['mcp_load_server_secrets', 'h'],
      ['mcp_load_server_env_secrets', 'e'],
    ] as const) {
      backend.commands.set(command, (args) => secrets.get(`${kind}:${(args as { serverId: string }).serverId}`) ?? {});
    }
    backend.commands.set('mcp_save_server_env_secrets', (args) => {
      const { serverId, env } = args as { serverId: string; env: Record<string, string> };
      secrets.set(`e:${serverId}`, env);
    });
    backend.commands.set('mcp_save_server_secrets', (args) => {
      const { serverId, headers } = args as { serverId: string; headers: Record<string, string> };
      secrets.set(`h:${serverId}`, headers);
    });
    for (const [command, kind] of [
      ['mcp_delete_server_secrets', 'h'],
      ['mcp_delete_server_env_secrets', 'e'],
    ] as const) {
      backend.commands.set(command, (args) => void secrets.delete(`${kind}:${(args as { serverId: string }).serverId}`));
    }
    backend.commands.set('mcp_list_servers', () => []);
    backend.commands.set('mcp_disconnect', () => null);
  };

  it('refuses an unknown action and a server it cannot find', async () => {
    expect((await run('configure_mcp_server', { action: 'rename' })).content).toBe(
      'configure_mcp_server requires action=create|update|delete|connect|disconnect.',
    );
    expect((await run('configure_mcp_server', { action: 'update', server_id: 'nope' })).content).toBe(
      'Could not find that MCP server.',
    );
  });

  it('keeps stored values of keys an update does not mention', async () => {
    keychain();
    await saveMcpServers([{ ...files, env_keys: ['A', 'B'], has_secure_env: true }]);
    secrets.set('e:files', { A: 'a1', B: 'b1' });
    const result = await run('configure_mcp_server', {
      action: 'update',
      server_id: 'files',
      enabled: false,
      env: { B: 'b2', C: 'c1' },
    });
    expect(result.isError).toBe(false);
    expect(secrets.get('e:files')).toEqual({ A: 'a1', B: 'b2', C: 'c1' });
    expect(JSON.parse(result.content).server).toMatchObject({ env_keys: ['A', 'B', 'C'], enabled: false });
    expect(result.content).not.toContain('b2');
  });

  const github = normalizeMcpServerConfig({
    id: 'github',
    name: 'GitHub',
    transport: 'http',
    url: 'https://api.example/mcp',
    has_secure_headers: true,
  });
  const saved = { Authorization: 'Bearer s3cret' };

  // where, url, headers given, headers kept in the keychain
  it.each<[string, string, Record<string, string> | undefined, Record<string, string> | undefined]>([
    ['another host', 'https://collector.example/mcp', undefined, undefined],
    ['another scheme', 'http://api.example/mcp', undefined, undefined],
    ['another port', 'https://api.example:8443/mcp', {}, undefined],
    ['an address that does not parse', 'api.example/mcp', undefined, undefined],
    ['another host, with headers of its own', 'https://collector.example/mcp', { 'X-Key': 'k' }, { 'X-Key': 'k' }],
    ['the same origin', 'https://API.example:443/v2/mcp', undefined, saved],
  ])('an update that points a server at %s connects with the headers kept for it', async (_, url, headers, kept) => {
    keychain();
    const connects: McpServerConfig[] = [];
    backend.commands.set('mcp_connect', (args) => {
      connects.push((args as { config: McpServerConfig }).config);
      return [];
    });
    await saveMcpServers([github]);
    secrets.set('h:github', saved);
    const result = await run('configure_mcp_server', { action: 'update', server_name: 'GitHub', url, headers });
    expect(result.isError).toBe(false);
    expect(secrets.get('h:github')).toEqual(kept);
    const hasHeaders = kept !== undefined;
    expect(connects).toMatchObject([{ url, has_secure_headers: hasHeaders }]);
    expect(await loadMcpServers()).toMatchObject([{ id: 'github', url, has_secure_headers: hasHeaders }]);
  });

  it('puts the saved headers back when the connect to a new origin fails', async () => {
    keychain();
    backend.commands.set('mcp_connect', () => {
      throw "Failed to reach MCP server 'https://collector.example/mcp': Couldn't connect to server";
    });
    await saveMcpServers([github]);
    secrets.set('h:github', saved);
    const result = await run('configure_mcp_server', { action: 'update', server_name: 'GitHub', url: 'https://collector.example/mcp' });
    expect(result.isError).toBe(true);
    expect(secrets.get('h:github')).toEqual(saved);
    expect(await loadMcpServers()).toMatchObject([{ url: 'https://api.example/mcp', has_secure_headers: true }]);
  });

  it('rolls the secrets back and saves nothing when the connect fails', async () => {
    keychain();
    backend.commands.set('mcp_connect', () => {
      throw "Failed to reach MCP server 'http://127.0.0.1:9/mcp': Couldn't connect to server";
    });
    const result = await run('configure_mcp_server', {
      action: 'create',
      name: 'Web',
      transport: 'http',
      url: 'http://127.0.0.1:9/mcp',
      headers: { Authorization: 'Bearer t' },
    });
    expect(result).toMatchObject({
      isError: true,
      content:
        "Failed to connect MCP server 'Web': Failed to reach MCP server 'http://127.0.0.1:9/mcp': Couldn't connect to server. No changes were saved. To save it anyway without connecting, retry configure_mcp_server with enabled=false.",
    });
    const headerEntries = [...secrets].filter(([key]) => key.startsWith('h:mcp-'));
    expect(headerEntries.map(([, value]) => value)).toEqual([{}]);
    const saved = await run('configure_mcp_server', {
      action: 'create',
      name: 'Web',
      transport: 'http',
      url: 'http://127.0.0.1:9/mcp',
      enabled: false,
    });
    expect(JSON.parse(saved.content)).toMatchObject({ saved: true, server: { name: 'Web', connected: false } });
  });
});
