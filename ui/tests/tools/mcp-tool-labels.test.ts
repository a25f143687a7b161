import { describe, expect, it } from 'vitest';
import { mcpToolLabel, rememberMcpServerName, toolDisplayName } from '../../src/tools/mcp/mcp-tool-labels';
import { buildMcpToolName } from '../../src/tools/mcp/mcp-tool-names';

describe('MCP tool labels', () => {
  it('name a tool by its server as saved and its own name', () => {
    const name = buildMcpToolName('mcp-bbe8faff', 'echo');
    expect(mcpToolLabel(name)).toBe('mcp-bbe8faff · echo');
    rememberMcpServerName('mcp-bbe8faff', ' Everything ');
    expect(mcpToolLabel(name)).toBe('Everything · echo');
    expect(toolDisplayName(name)).toBe('Everything · echo');
  });

  it('leave other tools as they are', () => {
    expect(mcpToolLabel('read_file')).toBeNull();
    expect(toolDisplayName('read_file')).toBe('read_file');
  });
});
