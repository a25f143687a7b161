import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { BackendCommandProbe } from '../../src/tools/backend-commands';
import { ExtensionToolRegistry } from '../../src/tools/extension-tools';
import {
  buildSearchCatalog,
  NO_TOOLS_FOUND,
  normalizeSearchText,
  runSearchTools,
  type SearchableTool,
  searchLimitOf,
  ToolSearchIndex,
} from '../../src/tools/search-tools';
import { ToolRegistry } from '../../src/tools/tool-registry';
import type { ToolCall } from '../../src/tools/types';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

const ok = async () => ({ toolCallId: 'x', content: '', isError: false });
const schema = (...props: string[]) => ({
  type: 'object' as const,
  properties: Object.fromEntries(props.map((p) => [p, {}])),
});
const tool = (name: string, description: string, ...props: string[]): SearchableTool => ({
  name,
  description,
  inputSchema: schema(...props),
  source: 'builtin',
});

describe('search text', () => {
  it.each([
    ['Read_File: /src-dir', 'read file src dir'],
    ['v1.2 (beta)!', 'v1.2 beta'],
    ['  Ünïcode  ', 'n code'],
  ])('%s → %s', (text, normalized) => {
    expect(normalizeSearchText(text)).toBe(normalized);
  });

  it.each([
    [undefined, 6],
    [0, 1],
    [3.9, 3],
    [50, 10],
    ['7', 6],
  ])('limit %s → %s', (value, limit) => {
    expect(searchLimitOf(value)).toBe(limit);
  });
});

describe('ranking', () => {
  const catalog = [
    tool('pdf_parse', 'Extract text from a PDF.', 'path'),
    tool('read_file', 'Read a text file.', 'path', 'start_line'),
    tool('web_fetch', 'Fetch a public web page.', 'url'),
    tool('search_tools', 'Search tools.', 'query'),
  ];
  const index = new ToolSearchIndex();

  it('puts the exact name first and never finds itself', () => {
    const hits = index.search(catalog, 'read file', 10).map((hit) => hit.tool.name);
    expect(hits[0]).toBe('read_file');
    expect(index.search(catalog, 'search tools', 10).map((hit) => hit.tool.name)).not.toContain(
      'search_tools',
    );
  });

  it('finds by description and property names, and drops zero scores', () => {
    expect(index.search(catalog, 'pdf', 10).map((hit) => hit.tool.name)).toEqual(['pdf_parse']);
    expect(index.search(catalog, 'url', 10).map((hit) => hit.tool.name)).toEqual(['web_fetch']);
    expect(index.search(catalog, 'zebra', 10)).toEqual([]);
  });

  it('breaks score ties by name', () => {
    const twins = [tool('b_tool', 'same words'), tool('a_tool', 'same words')];
    expect(index.search(twins, 'same', 10).map((hit) => hit.tool.name)).toEqual(['a_tool', 'b_tool']);
  });
});

describe('the searched catalog', () => {
  it('lets an extension replace a built-in only as an override', () => {
    const builtins = [
      { name: 'grep', description: 'built-in grep', input_schema: schema() },
      { name: 'glob', description: 'built-in glob', input_schema: schema() },
    ];
    const ext = (toolName: string, overrides?: string) => ({
      extensionId: 'e',
      extensionName: 'Ext',
      contributionId: 'c',
      toolName,
      overrides,
      description: `ext ${toolName}`,
      inputSchema: schema(),
      command: 'x',
    });
    const catalog = buildSearchCatalog(builtins, [ext('grep'), ext('fast_glob', 'glob'), ext('fresh')], []);
    expect(catalog.map((t) => [t.name, t.description])).toEqual([
      ['grep', 'built-in grep'],
      ['glob', 'ext fast_glob'],
      ['fresh', 'ext fresh'],
    ]);
  });
});

describe('search_tools', () => {
  // A backend without any tool command.
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => bridge.uninstall());

  const registry = new ToolRegistry();
  registry.register({ name: 'read_file', execute: ok });
  registry.register({ name: 'todo_write', execute: ok });
  registry.register({ name: 'computer_use', execute: ok });
  registry.register({ name: 'pdf_parse', backendCommands: ['tool_pdf_parse'], execute: ok });
  const sources = {
    registry,
    extensions: new ExtensionToolRegistry(),
    probe: new BackendCommandProbe(),
    listMcpTools: async () => [
      {
        serverId: 'files',
        definition: {
          name: 'mcp_1_read_notes',
          description: 'Read saved notes.',
          input_schema: schema('file'),
        },
      },
    ],
  };
  const call = (input: Record<string, unknown>): ToolCall => ({ id: 's1', name: 'search_tools', input });

  it('needs a query', async () => {
    await expect(runSearchTools(call({ query: '  ' }), {}, sources)).resolves.toEqual({
      toolCallId: 's1',
      content: 'search_tools requires a non-empty query.',
      isError: true,
    });
  });

  it('lists hits with their source and state and loads them', async () => {
    const result = await runSearchTools(call({ query: 'read' }), { loadedToolNames: ['read_file'] }, sources);
    expect(result.content).toBe(
      [
        'Loaded matching tools for the next turn:',
        // The shorter document ranks higher for the same matches.
        '- mcp_1_read_notes (MCP:files) — Read saved notes. [available next turn]',
        '- read_file (built-in) — Read a text file from the workspace. Returns the file content with line numbers. Use start_line and end_line for exact ranges, especially for large files. [already available]',
      ].join('\n'),
    );
    expect(result.metadata).toEqual({ loadedToolNames: ['mcp_1_read_notes', 'read_file'] });
  });

  it('searches one source, never computer use, and only tools whose backend exists', async () => {
    const mcpOnly = await runSearchTools(call({ query: 'read', source: 'mcp' }), {}, sources);
    expect(mcpOnly.metadata).toEqual({ loadedToolNames: ['mcp_1_read_notes'] });
    const screen = await runSearchTools(call({ query: 'computer use' }), { allowComputerUse: true }, sources);
    expect(screen.metadata?.loadedToolNames ?? []).not.toContain('computer_use');
    const pdf = await runSearchTools(call({ query: 'pdf parse' }), {}, sources);
    expect(pdf.metadata?.loadedToolNames ?? []).not.toContain('pdf_parse');
  });

  it('answers without an error when nothing matches, and limits the hits', async () => {
    await expect(runSearchTools(call({ query: 'zebra' }), {}, sources)).resolves.toEqual({
      toolCallId: 's1',
      content: NO_TOOLS_FOUND,
      isError: false,
    });
    const one = await runSearchTools(call({ query: 'read file', limit: 0 }), {}, sources);
    expect(one.metadata).toEqual({ loadedToolNames: ['read_file'] });
  });
});
