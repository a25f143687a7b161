import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { BackendCommandProbe } from '../../src/tools/backend-commands';
import {
  availableBuiltinToolNames,
  BUILTIN_TOOL_NAMES,
  coreToolNames,
  mergeLoadedToolNames,
} from '../../src/tools/catalog';
import { type ExtensionToolRegistration, ExtensionToolRegistry } from '../../src/tools/extension-tools';
import {
  buildToolDefinitionMap,
  initialLoadedToolNames,
  loadMoreToolNames,
  offeredToolDefinitions,
} from '../../src/tools/offer';
import { ToolRegistry } from '../../src/tools/tool-registry';
import type { ToolCapabilityFlags, ToolDefinition } from '../../src/tools/types';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

const ok = async () => ({ toolCallId: 'x', content: '', isError: false });

function extension(overrides: Partial<ExtensionToolRegistration>): ExtensionToolRegistration {
  return {
    extensionId: 'ext.a',
    extensionName: 'Ext A',
    contributionId: 'c',
    toolName: 'tool',
    description: 'An extension tool.',
    inputSchema: { type: 'object', properties: {} },
    command: 'run',
    ...overrides,
  };
}

describe('the catalog', () => {
  it('holds 107 distinct tools, clarification first', () => {
    expect(BUILTIN_TOOL_NAMES).toHaveLength(107);
    expect(new Set(BUILTIN_TOOL_NAMES).size).toBe(107);
    expect(BUILTIN_TOOL_NAMES[0]).toBe('request_clarification');
  });

  const absentWith: [ToolCapabilityFlags, string[], string[]][] = [
    [{}, ['computer_use'], ['shell', 'write_file', 'web_search', 'spawn_subagent']],
    [{ allowComputerUse: true }, [], ['computer_use']],
    [{ allowShellAccess: false }, ['shell', 'computer_use'], ['shell_job_output', 'shell_job_kill', 'glob']],
    [{ shellAvailable: false }, ['shell'], ['shell_job_output', 'grep']],
    [{ allowFileEdits: false }, ['write_file', 'edit_file'], ['read_file']],
    [{ allowWebAccess: false }, ['web_fetch', 'web_search'], ['history_search']],
    [{ allowWebSearch: false }, ['web_search'], ['web_fetch']],
    [
      { allowSubagents: false },
      ['list_missions', 'list_task_force_agents', 'spawn_subagent', 'create_task_force_agent'],
      ['todo_write'],
    ],
  ];
  it.each(absentWith)('flags %j remove %j and keep %j', (flags, absent, present) => {
    const names = availableBuiltinToolNames(flags);
    for (const name of absent) expect(names).not.toContain(name);
    for (const name of present) expect(names).toContain(name);
  });

  const core: [ToolCapabilityFlags, string[]][] = [
    [
      {},
      [
        'request_clarification',
        'search_tools',
        'attachment_read',
        'vision_analyze',
        'shell',
        'shell_job_output',
        'shell_job_kill',
        'glob',
        'grep',
        'todo_write',
      ],
    ],
    [
      { allowShellAccess: false },
      ['request_clarification', 'search_tools', 'attachment_read', 'vision_analyze', 'todo_write'],
    ],
    [
      { allowShellAccess: false, allowComputerUse: true },
      [
        'request_clarification',
        'search_tools',
        'attachment_read',
        'vision_analyze',
        'computer_use',
        'todo_write',
      ],
    ],
    [
      { shellAvailable: false },
      [
        'request_clarification',
        'search_tools',
        'attachment_read',
        'vision_analyze',
        'glob',
        'grep',
        'todo_write',
      ],
    ],
  ];
  it.each(core)('core tools with %j', (flags, names) => {
    expect(coreToolNames(flags)).toEqual(names);
  });
});

describe('the loaded-name rule', () => {
  const core = ['a', 'b'];
  it.each([
    { current: ['b', 'a'], next: [], loaded: ['a', 'b'] },
    { current: ['a', 'x', '', 'x'], next: ['y', 'a'], loaded: ['a', 'x', 'y'] },
    {
      current: ['a', 'b', ...Array.from({ length: 12 }, (_, i) => `t${i}`)],
      next: ['t12'],
      loaded: ['a', 'b', ...Array.from({ length: 12 }, (_, i) => `t${i + 1}`)],
    },
  ])('$current + $next', ({ current, next, loaded }) => {
    expect(mergeLoadedToolNames(core, current, next)).toEqual(loaded);
  });

  it('never drops core tools when a 13th tool loads', () => {
    const flags = { allowShellAccess: false };
    let loaded = initialLoadedToolNames(flags, ['t0'], [], new ExtensionToolRegistry());
    for (let i = 1; i <= 12; i += 1) loaded = loadMoreToolNames(flags, loaded, [`t${i}`]);
    expect(loaded.slice(0, 5)).toEqual(coreToolNames(flags));
    expect(loaded).not.toContain('t0');
    expect(loaded.at(-1)).toBe('t12');
  });

  it('starts with the initial names and the tools of knowledge-source extensions', () => {
    const extensions = new ExtensionToolRegistry();
    extensions.setTools([
      extension({ extensionId: 'wiki', toolName: 'wiki_search' }),
      extension({ toolName: 'other' }),
    ]);
    const loaded = initialLoadedToolNames({ allowShellAccess: false }, ['read_file'], ['wiki'], extensions);
    expect(loaded.slice(-2)).toEqual(['read_file', 'wiki_search']);
  });
});

describe('the definition map', () => {
  let registry: ToolRegistry;
  let bridge: FakeBridge;
  const probe = () => new BackendCommandProbe();

  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.commands.set('tool_read_file', () => {
      throw 'invalid args `path` for command `tool_read_file`: missing field';
    });
    registry = new ToolRegistry();
    registry.register({ name: 'todo_write', execute: ok });
    registry.register({ name: 'read_file', backendCommands: ['tool_read_file'], execute: ok });
    registry.register({ name: 'grep', backendCommands: ['tool_grep'], execute: ok });
  });

  afterEach(() => bridge.uninstall());

  it('holds built-ins whose executor and backend commands exist, plus the loop-handled clarification', async () => {
    const map = await buildToolDefinitionMap(
      {},
      { registry, probe: probe(), extensions: new ExtensionToolRegistry() },
    );
    expect([...map.definitions.keys()]).toEqual(['request_clarification', 'todo_write', 'read_file']);
  });

  it('asks the backend for its command list once per probe and runs none of the commands', async () => {
    const shared = probe();
    await buildToolDefinitionMap({}, { registry, probe: shared, extensions: new ExtensionToolRegistry() });
    await buildToolDefinitionMap({}, { registry, probe: shared, extensions: new ExtensionToolRegistry() });
    expect(bridge.calls.map((call) => call.cmd)).toEqual(['app_list_commands']);
  });

  it('adds MCP tools, and keeps the rest when listing them fails', async () => {
    const mcp: ToolDefinition = {
      name: 'mcp_1_fetch',
      description: 'd',
      input_schema: { type: 'object', properties: {} },
    };
    const withMcp = await buildToolDefinitionMap(
      {},
      {
        registry,
        probe: probe(),
        extensions: new ExtensionToolRegistry(),
        listMcpTools: async () => [{ serverId: 's', definition: mcp }],
      },
    );
    expect(withMcp.definitions.get('mcp_1_fetch')).toBe(mcp);
    const failing = await buildToolDefinitionMap(
      {},
      {
        registry,
        probe: probe(),
        extensions: new ExtensionToolRegistry(),
        listMcpTools: () => Promise.reject(new Error('down')),
      },
    );
    expect(failing.definitions.has('todo_write')).toBe(true);
  });

  it('merges extension tools by override and free-name rules', async () => {
    const extensions = new ExtensionToolRegistry();
    extensions.setTools([
      extension({ toolName: 'grep2', overrides: 'read_file', description: 'replaces read_file' }),
      extension({ toolName: 'todo_write', description: 'shadow without override' }),
      extension({ toolName: 'x', overrides: 'grep', description: 'grep is not installed' }),
      extension({ toolName: 'fresh', description: 'a new name' }),
    ]);
    const map = await buildToolDefinitionMap({}, { registry, probe: probe(), extensions });
    expect(map.definitions.get('read_file')?.description).toBe('replaces read_file');
    expect(map.definitions.get('todo_write')?.description).not.toBe('shadow without override');
    expect(map.definitions.has('grep')).toBe(false);
    expect(map.definitions.get('fresh')?.description).toBe('a new name');
  });

  it('offers loaded names in their order and skips names without a definition', async () => {
    const map = await buildToolDefinitionMap(
      {},
      { registry, probe: probe(), extensions: new ExtensionToolRegistry() },
    );
    const offered = offeredToolDefinitions(['read_file', 'shell', 'todo_write'], map);
    expect(offered.map((d) => d.name)).toEqual(['read_file', 'todo_write']);
  });
});

describe('the extension registry', () => {
  it('orders by priority, then extension id, keeping the first of each name', () => {
    const registry = new ExtensionToolRegistry();
    registry.setTools([
      extension({ extensionId: 'b', toolName: 'dup', description: 'b' }),
      extension({ extensionId: 'a', toolName: 'dup', description: 'a' }),
      extension({ extensionId: 'z', toolName: 'dup', priority: 5, description: 'z' }),
      extension({ extensionId: 'a', toolName: 'shell', description: 'dropped: built-in name' }),
    ]);
    expect(registry.list().map((r) => r.description)).toEqual(['z']);
  });

  it('pre-approves only the wiki reading tools of the wiki extension', () => {
    const registry = new ExtensionToolRegistry();
    registry.setWikiExtensionIds(['wiki']);
    registry.setTools([
      extension({ extensionId: 'wiki', toolName: 'living_wiki_search' }),
      extension({ extensionId: 'other', toolName: 'living_wiki_read_page' }),
    ]);
    const { preApprovedNames } = registry.merge(new Map());
    expect([...preApprovedNames]).toEqual(['living_wiki_search']);
  });
});
