import { describe, expect, it } from 'vitest';
import { BackendCommandProbe } from '../../src/tools/backend-commands';
import { ExtensionToolRegistry } from '../../src/tools/extension-tools';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { TurnToolset } from '../../src/tools/turn-toolset';
import type { ToolDefinition } from '../../src/tools/types';

const ok = async () => ({ toolCallId: 'x', content: '', isError: false });
const mcpTool = (name: string): ToolDefinition => ({
  name,
  description: name,
  input_schema: { type: 'object', properties: {} },
});

function sources(mcpNames: string[][]) {
  const registry = new ToolRegistry();
  for (const name of ['todo_write', 'search_tools', 'read_file', 'glob', 'grep'])
    registry.register({ name, execute: ok });
  const extensions = new ExtensionToolRegistry();
  extensions.setWikiExtensionIds(['wiki']);
  extensions.setTools([
    {
      extensionId: 'wiki',
      extensionName: 'Wiki',
      contributionId: 'c',
      toolName: 'living_wiki_search',
      description: 'Search the wiki.',
      inputSchema: { type: 'object', properties: {} },
      command: 'search',
    },
  ]);
  let listing = 0;
  return {
    registry,
    extensions,
    probe: new BackendCommandProbe(),
    listMcpTools: async () =>
      (mcpNames[listing++] ?? []).map((name) => ({ serverId: 's', definition: mcpTool(name) })),
  };
}

describe('TurnToolset', () => {
  it('offers the core tools that exist, then the initial and knowledge tools', async () => {
    const toolset = await TurnToolset.create(
      { allowShellAccess: false },
      { initialLoadedToolNames: ['read_file'], knowledgeExtensionIds: ['wiki'], sources: sources([]) },
    );
    expect(toolset.offered().map((d) => d.name)).toEqual([
      'request_clarification',
      'search_tools',
      'todo_write',
      'read_file',
      'living_wiki_search',
    ]);
    expect(toolset.isPreApproved('living_wiki_search')).toBe(true);
    expect(toolset.isPreApproved('read_file')).toBe(false);
  });

  it('loads tools a result names and picks up changed MCP tools', async () => {
    const toolset = await TurnToolset.create(
      { allowShellAccess: false },
      { sources: sources([['mcp_a'], ['mcp_a', 'mcp_b']]) },
    );
    await toolset.applyResultMetadata({ loadedToolNames: ['mcp_a', 'mcp_b', 42] });
    expect(
      toolset
        .offered()
        .map((d) => d.name)
        .slice(-1),
    ).toEqual(['mcp_a']);
    await toolset.applyResultMetadata({ mcpToolsChanged: true });
    expect(
      toolset
        .offered()
        .map((d) => d.name)
        .slice(-2),
    ).toEqual(['mcp_a', 'mcp_b']);
    await toolset.applyResultMetadata(undefined);
    expect(toolset.loadedNames.slice(-2)).toEqual(['mcp_a', 'mcp_b']);
  });
});
