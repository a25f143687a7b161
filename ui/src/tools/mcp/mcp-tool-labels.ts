// How the window names an MCP tool: by the server's name as the user typed it and the tool's own
// name, never by the generated model name or the server's internal id.
import { parseMcpToolName } from './mcp-tool-names';

const serverNames = new Map<string, string>();

/** Remembers the name a server was saved under, for the labels of its tools. */
export function rememberMcpServerName(serverId: string, name: string): void {
  if (name.trim() !== '') serverNames.set(serverId, name.trim());
}

/** "{server name} · {tool name}" for a model name of an MCP tool; null for any other tool. */
export function mcpToolLabel(modelName: string): string | null {
  const address = parseMcpToolName(modelName);
  if (!address) return null;
  return `${serverNames.get(address.serverId) ?? address.serverId} · ${address.toolName}`;
}

/** The name a tool call shows in the window. */
export function toolDisplayName(name: string): string {
  return mcpToolLabel(name) ?? name;
}
