// Finding a saved MCP server by the id or name a model gave.
import type { McpServerConfig } from './mcp-commands';

export type McpServerMatch =
  | { kind: 'one'; server: McpServerConfig }
  | { kind: 'several'; servers: McpServerConfig[]; message: string }
  | { kind: 'none'; message: string };

const labelled = (servers: readonly McpServerConfig[]) =>
  servers.map((server) => `${server.name} (${server.id})`).join(', ');

/** An exact id; else one name equal without case; else one name containing the input. */
export function matchMcpServer(servers: readonly McpServerConfig[], input: string): McpServerMatch {
  const wanted = input.trim();
  if (wanted === '') return { kind: 'none', message: 'Provide an MCP server name or id.' };
  const byId = servers.find((server) => server.id === wanted);
  if (byId) return { kind: 'one', server: byId };
  const lower = wanted.toLowerCase();
  const equal = servers.filter((server) => server.name.trim().toLowerCase() === lower);
  if (equal.length === 1 && equal[0]) return { kind: 'one', server: equal[0] };
  if (equal.length > 1) {
    return { kind: 'several', servers: equal, message: `Multiple MCP servers share that name: ${labelled(equal)}` };
  }
  const containing = servers.filter((server) => server.name.toLowerCase().includes(lower));
  if (containing.length === 1 && containing[0]) return { kind: 'one', server: containing[0] };
  if (containing.length > 1) {
    return {
      kind: 'several',
      servers: containing,
      message: `Multiple MCP servers match '${wanted}': ${labelled(containing)}`,
    };
  }
  if (servers.length === 0) return { kind: 'none', message: 'No MCP servers are configured.' };
  return {
    kind: 'none',
    message: `No MCP server matched '${wanted}'. Available: ${servers.map((server) => server.name).join(', ')}`,
  };
}

const NOT_FOUND = 'Could not find that MCP server.';

/** The server a call names: by its `server_id` when it gives one, else by its `server_name`. */
export function matchCalledMcpServer(servers: readonly McpServerConfig[], input: Record<string, unknown>): McpServerMatch {
  const id = typeof input.server_id === 'string' ? input.server_id.trim() : '';
  if (id !== '') {
    const byId = servers.find((server) => server.id === id);
    return byId ? { kind: 'one', server: byId } : { kind: 'none', message: NOT_FOUND };
  }
  if (typeof input.server_name !== 'string') return { kind: 'none', message: NOT_FOUND };
  const match = matchMcpServer(servers, input.server_name);
  return match.kind === 'none' ? { kind: 'none', message: NOT_FOUND } : match;
}
