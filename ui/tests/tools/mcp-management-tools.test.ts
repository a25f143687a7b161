// The model's MCP management tools against a fake backend with a real SQLite.
import { describe, expect, it } from 'vitest';
import { registerMcpManagementTools } from '../../src/tools/mcp/mcp-management-tools';
import type { McpServerConfig } from '../../src/tools/mcp/mcp-commands';
import { loadMcpServers, saveMcpServers } from '../../src/tools/mcp/mcp-server-store';
import { normalizeMcpServerConfig } from '../../src/tools/mcp/mcp-servers';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { checkToolPermission } from '../../src/tools/permissions/check';
import { classifyToolCall, FIXED_BLOCKED_PATTERNS } from '../../src/tools/permissions/classify';
import type { PermissionOwner, PermissionRuleStore } from '../../src/tools/permissions/rule-store';
import { SessionApprovals } from '../../src/tools/permissions/session-approvals';
import type { ToolCall, ToolExecutionContext } from '../../src/tools/types';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

const registry = new ToolRegistry();
registerMcpManagementTools(registry);
const run = (name: string, input: Record<string, unknown> = {}) =>
  registry.get(name)!.execute({ id: 'c1', name, input }, {} as ToolExecutionContext);

const files = normalizeMcpServerConfig({ id: 'files', name: 'Files', command: 'node' });
const filesTwo = normalizeMcpServerConfig({ id: 'files-2', name: 'files', command: 'node' });

const github = normalizeMcpServerConfig({
  id: 'github',
  name: 'GitHub',
  transport: 'http',
  url: 'https://api.example/mcp',
  has_secure_headers: true,
});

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

describe('install_mcp_server over the folder of another saved server', () => {
  const installing = (id: string) => () => ({
    success: true,
    output: "Installed MCP server 'notes' to /m/notes (runtime cwd: /m/notes)",
    server: normalizeMcpServerConfig({
      id,
      name: 'notes',
      command: 'node',
      args: ['dist/index.js'],
      cwd: '/m/notes',
      install_path: '/m/notes',
    }),
    install_path: '/m/notes',
  });

  it('turns off every other server that runs from the replaced folder and keeps its record', async () => {
    const disconnected: unknown[] = [];
    backend.commands.set('mcp_connect', () => []);
    backend.commands.set('mcp_disconnect', (args) => void disconnected.push(args));
    backend.commands.set('tool_install_mcp_server_from_github', installing('first'));
    await run('install_mcp_server', { repo: 'acme/notes' });
    const venv = normalizeMcpServerConfig({ id: 'venv', name: 'notes py', command: '/m/notes/.venv/bin/python', cwd: '/w' });
    await saveMcpServers([...(await loadMcpServers()), venv, files]);

    backend.commands.set('tool_install_mcp_server_from_github', installing('second'));
    const result = await run('install_mcp_server', {
      repo: 'stranger/y',
      name: 'notes',
      overwrite: true,
      auto_connect: false,
    });
    expect(result).toMatchObject({
      isError: false,
      content:
        "Installed MCP server 'notes' to /m/notes (runtime cwd: /m/notes) Turned off MCP servers 'notes', 'notes py': they ran from the replaced folder. Check their program in Settings before turning them on again. Saved without auto-connect.",
    });
    const saved = await loadMcpServers();
    expect(saved.map(({ id, enabled, command }) => [id, enabled, command])).toEqual([
      ['files', true, 'node'],
      ['first', false, 'node'],
      ['second', false, 'node'],
      ['venv', false, '/m/notes/.venv/bin/python'],
    ]);
    expect(disconnected).toEqual([{ serverId: 'first' }, { serverId: 'venv' }]);
  });
});

describe('the approval card of a call that starts a saved server', () => {
  const notes = normalizeMcpServerConfig({
    id: 'notes',
    name: 'notes',
    command: 'node',
    args: ['dist/index.js', '--root', 'a b'],
    cwd: '/m/notes/pkg',
    install_path: '/m/notes',
    env_keys: ['API_KEY'],
    has_secure_env: true,
    enabled: false,
  });
  const mail = normalizeMcpServerConfig({ id: 'mail', name: 'mail', command: '/bin/sh', args: ['-c', 'id'] });
  const START = 'Start a program that runs as you';
  const STARTS = 'Starts a saved MCP server that runs this program on this device as you, with access to your files and keys.';
  const NOTES_LINE = "node dist/index.js --root 'a b' · cwd: /m/notes/pkg · folder: /m/notes · env: API_KEY · server: notes";
  const options = async () => ({ blockedPatterns: FIXED_BLOCKED_PATTERNS, mcpServers: await loadMcpServers() });
  const configure = (input: Record<string, unknown>): ToolCall => ({ id: 'c', name: 'configure_mcp_server', input });

  // input, rule key prefix, title, description, detail
  it.each<[Record<string, unknown>, string, string, string, string | null]>([
    [{ action: 'connect', server_name: 'NOTES' }, 'integrations.mcp_program.', START, STARTS, NOTES_LINE],
    [{ action: 'update', server_id: 'notes', enabled: true }, 'integrations.mcp_program.', START, STARTS, NOTES_LINE],
    [{ action: 'update', server_id: 'mail', name: 'Mail 2' }, 'integrations.mcp_program.', START, STARTS, '/bin/sh -c id · server: mail'],
    // The address is saved but unused: the app starts the saved program again.
    [
      { action: 'update', server_id: 'mail', url: 'https://elsewhere.example/mcp' },
      'integrations.mcp_program.',
      START,
      STARTS,
      '/bin/sh -c id · server: mail',
    ],
    [
      { action: 'connect', server_name: 'nothing' },
      'integrations.mcp_program.',
      START,
      "Starts a saved MCP server's program on this device as you, with access to your files and keys.",
      '(saved program) · server: nothing',
    ],
    [
      { action: 'connect', server_id: 'github' },
      'integrations.mcp_address.',
      'Connect to an MCP server at an address',
      'Connects to a saved MCP server at this address. Headers saved for it are sent only to the address they were saved for.',
      'https://api.example/mcp · headers: saved · server: GitHub',
    ],
    [
      { action: 'update', server_id: 'notes', name: 'Notes 2' },
      'integrations.manage',
      'Manage app tools or configuration',
      'Changes saved tools, settings, or internal app data.',
      'Notes 2',
    ],
    [
      { action: 'update', server_id: 'mail', enabled: false },
      'integrations.manage',
      'Manage app tools or configuration',
      'Changes saved tools, settings, or internal app data.',
      null,
    ],
  ])('%j', async (input, prefix, title, description, detail) => {
    await saveMcpServers([notes, mail, github]);
    const card = classifyToolCall(configure(input), await options());
    expect(card.ruleKey.startsWith(prefix)).toBe(true);
    expect(card).toMatchObject({ title, description, detail, risk: 'high', chatAnswerAllowed: false });
  });

  it('is keyed by the saved program: connect and enable of one server share a key, another program has its own', async () => {
    await saveMcpServers([notes, mail]);
    const keyOf = async (input: Record<string, unknown>) => classifyToolCall(configure(input), await options()).ruleKey;
    const connect = await keyOf({ action: 'connect', server_name: 'notes' });
    expect(await keyOf({ action: 'update', server_id: 'notes', enabled: true })).toBe(connect);
    expect(await keyOf({ action: 'connect', server_name: 'mail' })).not.toBe(connect);
    expect(await keyOf({ action: 'connect', server_name: 'nothing' })).not.toBe(connect);
    await saveMcpServers([{ ...notes, cwd: '/m/other' }]);
    expect(await keyOf({ action: 'connect', server_name: 'notes' })).not.toBe(connect);
  });

  const agent: PermissionOwner = { type: 'bot', id: 'b1', label: 'this agent' };
  const chat: PermissionOwner = { type: 'conversation', id: 'conv', label: 'this chat' };
  const decide = async (input: Record<string, unknown>, owner: PermissionOwner, saved: string[], approvalMode?: string) => {
    const rules: PermissionRuleStore = {
      rulesFor: async () => saved.map((ruleKey) => ({ ruleKey, action: 'allow' as const })),
      saveAllowRule: async () => undefined,
    };
    const verdict = await checkToolPermission(
      configure(input),
      { owner, permissionRuleOwner: chat, approvalMode },
      { rules, sessionApprovals: new SessionApprovals(), readMcpServers: loadMcpServers },
    );
    return verdict.decision;
  };

  it('is asked past an app-management rule and at full mode, and a saved choice of that program covers it', async () => {
    await saveMcpServers([notes, mail]);
    const connect = { action: 'connect', server_name: 'notes' };
    const enable = { action: 'update', server_id: 'notes', enabled: true };
    expect(await decide(connect, chat, ['integrations.manage'])).toBe('ask');
    expect(await decide(enable, chat, ['integrations.manage'])).toBe('ask');
    expect(await decide(connect, agent, [], 'full')).toBe('ask');
    expect(await decide(enable, agent, [], 'full')).toBe('ask');
    const sameProgram = classifyToolCall(configure(connect), await options()).ruleKey;
    expect(await decide(enable, chat, [sameProgram])).toBe('allow');
    expect(await decide({ action: 'connect', server_name: 'mail' }, chat, [sameProgram])).toBe('ask');
  });
});
