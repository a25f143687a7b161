// MCP server records as the interface keeps them, and the backend's connections of them.
import { invoke } from '../../lib/backend';
import { shellQuote } from '../../lib/shell-quote';
import type { McpConnectedServer, McpServerConfig, McpToolDefinition } from './mcp-commands';
import { rememberMcpServerName } from './mcp-tool-labels';
import { buildMcpToolName } from './mcp-tool-names';
import { COMPUTER_USE_SERVER_ID } from './mcp-tools';

/** The backend's word that a server stopped on its own and was disconnected. */
export const MCP_SERVER_STATUS_EVENT = 'mcp-client:server-status';

export interface McpServerStatus {
  server_id: string;
  name: string;
  status: 'disconnected';
  error: string;
}

/** Trimmed, without empties and duplicates, sorted. */
export function normalizeMcpEnvKeys(names: readonly string[]): string[] {
  const kept = new Set(names.map((name) => name.trim()).filter((name) => name !== ''));
  return [...kept].sort();
}

const strings = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];

const stringMap = (value: unknown): Record<string, string> => {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return {};
  return Object.fromEntries(
    Object.entries(value).filter((entry): entry is [string, string] => typeof entry[1] === 'string'),
  );
};

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);

/** A record from anywhere (a saved row, a tool's input, the backend) in its full form. */
export function normalizeMcpServerConfig(raw: Partial<McpServerConfig> & { id: string; name: string }): McpServerConfig {
  const env = stringMap(raw.env);
  const envKeys = normalizeMcpEnvKeys([...strings(raw.env_keys), ...Object.keys(env)]);
  return {
    id: raw.id,
    name: raw.name,
    transport: raw.transport === 'http' ? 'http' : 'stdio',
    enabled: raw.enabled !== false,
    command: typeof raw.command === 'string' ? raw.command : '',
    args: strings(raw.args),
    cwd: text(raw.cwd),
    install_path: text(raw.install_path),
    env,
    env_keys: envKeys,
    has_secure_env: raw.has_secure_env === true || envKeys.length > 0,
    url: text(raw.url),
    headers: stringMap(raw.headers),
    has_secure_headers: raw.has_secure_headers === true,
  };
}

/** The URL of an HTTP server, else the command line of a stdio one. */
export function describeMcpServerEndpoint(config: McpServerConfig): string {
  if (config.transport === 'http') return config.url?.trim() || '(missing URL)';
  const command = config.command.trim() || '(missing command)';
  return [command, ...config.args.map(shellQuote)].join(' ');
}

/** Connects the server; its tools' model names are known from then on, for the labels too. */
export async function connectMcpServer(config: McpServerConfig): Promise<McpToolDefinition[]> {
  rememberMcpServerName(config.id, config.name);
  const tools = await invoke('mcp_connect', { config: normalizeMcpServerConfig(config) });
  for (const tool of tools) buildMcpToolName(config.id, tool.name);
  return tools;
}

export function disconnectMcpServer(serverId: string): Promise<void> {
  return invoke('mcp_disconnect', { serverId });
}

export async function listMcpServers(): Promise<McpConnectedServer[]> {
  const servers = await invoke('mcp_list_servers');
  const listed = servers
    .filter((server) => server.id !== COMPUTER_USE_SERVER_ID)
    .map((server) => ({ ...server, ...normalizeMcpServerConfig(server) }));
  for (const server of listed) rememberMcpServerName(server.id, server.name);
  return listed;
}
