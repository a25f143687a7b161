import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { callMcpToolRich, listAllMcpTools } from '../../src/tools/mcp/mcp-tools';
import { buildMcpToolName, cyrb53, parseMcpToolName } from '../../src/tools/mcp/mcp-tool-names';
import { mcpResultToModelContent } from '../../src/tools/mcp/mcp-results';
import { describeMcpServerEndpoint, normalizeMcpServerConfig } from '../../src/tools/mcp/mcp-servers';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => {
  delete window.__TARN_IPC__;
  vi.useRealTimers();
});

describe('MCP tool names', () => {
  it('hashes with cyrb53', () => {
    expect(cyrb53('', 0)).toBe(3338908027751811);
    expect(cyrb53('a', 0)).toBe(7929297801672961);
  });

  it('keep the tools of two servers apart and find their way back', () => {
    const first = buildMcpToolName('alpha', 'search');
    const second = buildMcpToolName('beta', 'search');
    expect(first).not.toBe(second);
    expect(first).toMatch(/^mcp_[0-9a-z]+_search$/);
    expect(parseMcpToolName(first)).toEqual({ serverId: 'alpha', toolName: 'search' });
    expect(parseMcpToolName(second)).toEqual({ serverId: 'beta', toolName: 'search' });
  });

  it('turn other characters into single underscores and stay within 64 characters', () => {
    expect(buildMcpToolName('s', 'get data/v2')).toMatch(/^mcp_[0-9a-z]+_get_data_v2$/);
    expect(buildMcpToolName('s', ' !! ')).toMatch(/^mcp_[0-9a-z]+_tool$/);
    const long = buildMcpToolName('x'.repeat(40), 'y'.repeat(60));
    expect(long).toHaveLength(64);
    expect(parseMcpToolName(long)).toEqual({ serverId: 'x'.repeat(40), toolName: 'y'.repeat(60) });
  });

  it('read the older form and refuse what does not fit it', () => {
    expect(parseMcpToolName('mcp__5__files__read_file')).toEqual({ serverId: 'files', toolName: 'read_file' });
    expect(parseMcpToolName('mcp__9__files__read')).toBeNull();
    expect(parseMcpToolName('mcp__5__files_read')).toBeNull();
    expect(parseMcpToolName('read_file')).toBeNull();
  });
});

describe('MCP tool results for the model', () => {
  it.each([
    { content: [{ type: 'text', text: 'a' }, { type: 'text', text: 'b' }], structured: null, model: 'a\n\nb' },
    { content: [], structured: null, model: '(no output)' },
    { content: [{ type: 'text', text: '' }], structured: { t: 1 }, model: '{\n  "t": 1\n}' },
    {
      content: [{ type: 'resource_link', uri: 'x://y' }],
      structured: null,
      model: '{\n  "type": "resource_link",\n  "uri": "x://y"\n}',
    },
    {
      content: [{ type: 'text', text: 'see' }, { type: 'image', data: 'AAAA', mimeType: 'image/png' }],
      structured: null,
      model: [
        { type: 'text', text: 'see' },
        { type: 'image', source: { type: 'base64', media_type: 'image/png', data: 'AAAA' } },
      ],
    },
  ])('$model', ({ content, structured, model }) => {
    expect(mcpResultToModelContent({ content, is_error: false, structured_content: structured })).toEqual(model);
  });
});

describe('calling MCP tools', () => {
  it('lists the tools of every server but the computer-use driver under their model names', async () => {
    bridge.commands.set('mcp_list_tools', () => [
      ['files', { name: 'read', description: 'Reads', input_schema: { type: 'object' } }],
      ['vesk-computer-use', { name: 'click', description: '', input_schema: null }],
    ]);
    const tools = await listAllMcpTools();
    expect(tools).toHaveLength(1);
    const [tool] = tools;
    expect(tool?.serverId).toBe('files');
    expect(tool?.definition.description).toBe('[MCP: files] Reads');
    expect(parseMcpToolName(tool?.definition.name ?? '')).toEqual({ serverId: 'files', toolName: 'read' });
  });

  it('sends the call and converts the answer', async () => {
    bridge.commands.set('mcp_call_tool', () => ({
      content: [{ type: 'text', text: 'Echo: hi' }],
      is_error: true,
      structured_content: null,
    }));
    const result = await callMcpToolRich('files', 'echo', { message: 'hi' });
    expect(result).toEqual({
      content: 'Echo: hi',
      isError: true,
      structuredContent: null,
      rawContent: [{ type: 'text', text: 'Echo: hi' }],
    });
    expect(bridge.callsOf('mcp_call_tool')).toEqual([
      { serverId: 'files', toolName: 'echo', arguments: { message: 'hi' } },
    ]);
  });

  it('gives up at its time limit and on the turn signal', async () => {
    bridge.commands.set('mcp_call_tool', () => new Promise(() => {}));
    await expect(callMcpToolRich('s', 't', {}, { timeoutMs: 20 })).rejects.toThrow(
      'MCP tool call timed out after 1s.',
    );
    const controller = new AbortController();
    const call = callMcpToolRich('s', 't', {}, { timeoutMs: 60_000, signal: controller.signal });
    controller.abort();
    await expect(call).rejects.toMatchObject({ name: 'AbortError', message: 'MCP tool call aborted.' });
  });
});

describe('MCP server records', () => {
  it('fill their defaults and keep the secret names together', () => {
    const config = normalizeMcpServerConfig({
      id: 'a',
      name: 'A',
      transport: 'ws' as 'stdio',
      env: { B: 'x' },
      env_keys: [' A ', 'B', ''],
    });
    expect(config).toMatchObject({ transport: 'stdio', enabled: true, args: [], cwd: null });
    expect(config.env_keys).toEqual(['A', 'B']);
    expect(config.has_secure_env).toBe(true);
  });

  it('describe their endpoint', () => {
    const stdio = normalizeMcpServerConfig({ id: 'a', name: 'A', command: 'npx', args: ['-y', 'my pkg'] });
    expect(describeMcpServerEndpoint(stdio)).toBe("npx -y 'my pkg'");
    expect(describeMcpServerEndpoint({ ...stdio, command: ' ' })).toBe("(missing command) -y 'my pkg'");
    expect(describeMcpServerEndpoint({ ...stdio, transport: 'http', url: '' })).toBe('(missing URL)');
  });
});
