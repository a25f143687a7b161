// A call of a connected MCP server's tool for a task: its text content and error flag.
import { invoke } from '../lib/backend';
import type { McpToolResult } from '../tools';
import { asObject } from './json-values';

export function mcpToolText(result: McpToolResult): { text: string; isError: boolean } {
  const content = Array.isArray(result.content) ? result.content : [];
  const text = content
    .map((item) => asObject(item))
    .filter((item) => item.type === 'text' && typeof item.text === 'string')
    .map((item) => item.text as string)
    .join('\n')
    .trim();
  return { text, isError: result.is_error === true };
}

/** The tool's text; throws its error text, else "The MCP tool reported an error.". */
export async function callTaskMcpTool(serverId: string, toolName: string, args: unknown): Promise<string> {
  const result = mcpToolText(await invoke('mcp_call_tool', { serverId, toolName, arguments: args }));
  if (result.isError) throw new Error(result.text || 'The MCP tool reported an error.');
  return result.text;
}
