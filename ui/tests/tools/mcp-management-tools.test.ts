// The model's MCP management tools against a fake backend with a real SQLite.
import { describe, expect, it } from 'vitest';
import { registerMcpManagementTools } from '../../src/tools/mcp/mcp-management-tools';
import { saveMcpServers } from '../../src/tools/mcp/mcp-server-store';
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
    expect(keychain).toEqual([{ serverId: 'u1', env: { API_KEY: 'k' } }]);
    expect(result).toMatchObject({
      isError: true,
      content:
        "Installed MCP server 'echo' to /m/echo (runtime cwd: /m/echo)\nServer saved, but auto-connect failed: MCP server closed connection",
    });
    backend.commands.set('mcp_connect', () => []);
    const connected = await run('install_mcp_server', { repo: 'acme/echo' });
    expect(connected.content).toBe("Installed MCP server 'echo' to /m/echo (runtime cwd: /m/echo) Server connected.");
  });
});
