// The model's `configure_mcp_server` tool: create, update, delete, connect or disconnect a saved
// server. A failed connect while saving rolls the secrets back and saves nothing.
import { errorMessage, invoke } from '../../lib/backend';
import type { ToolCall, ToolCallResult } from '../types';
import type { McpServerConfig } from './mcp-commands';
import { removeMcpServer } from './mcp-server-actions';
import { matchCalledMcpServer } from './mcp-server-match';
import { loadMcpServers, saveMcpServers } from './mcp-server-store';
import { connectMcpServer, disconnectMcpServer, listMcpServers, normalizeMcpEnvKeys, normalizeMcpServerConfig } from './mcp-servers';
import { checkEnvNames, stringMap, summary } from './mcp-tool-inputs';
import { InputRefusal } from '../../lib/input-refusal';

const ACTIONS = ['create', 'update', 'delete', 'connect', 'disconnect'] as const;
type Action = (typeof ACTIONS)[number];

const strings = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];

const result = (call: ToolCall, value: unknown): ToolCallResult => ({
  toolCallId: call.id,
  content: JSON.stringify(value, null, 2),
  isError: false,
  metadata: { mcpToolsChanged: true },
});

function findServer(servers: readonly McpServerConfig[], input: Record<string, unknown>): McpServerConfig {
  const match = matchCalledMcpServer(servers, input);
  if (match.kind === 'one') return match.server;
  throw new InputRefusal(match.message);
}

async function connectedIds(): Promise<Set<string>> {
  return new Set((await listMcpServers()).map((server) => server.id));
}

/** Scheme, host and port of an address; null when it has none. */
function originOf(url: string): string | null {
  try {
    const { protocol, host } = new URL(url.trim());
    return host === '' ? null : `${protocol}//${host}`;
  } catch {
    return null;
  }
}

interface NextConfig {
  config: McpServerConfig;
  env: Record<string, string> | null;
  headers: Record<string, string> | null;
  /** The saved headers go: asked for, or the server moves to another origin without new ones. */
  dropHeaders: boolean;
}

/** The record the create or update asks for, and the secret values to store with it. */
function updatedConfig(action: Action, input: Record<string, unknown>, existing: McpServerConfig | null): NextConfig {
  const transport = input.transport === 'http' || input.transport === 'stdio' ? input.transport : existing?.transport;
  if (!transport) throw new InputRefusal('configure_mcp_server needs transport=stdio|http for create.');
  const name = typeof input.name === 'string' && input.name.trim() !== '' ? input.name.trim() : existing?.name;
  if (!name) throw new InputRefusal('configure_mcp_server needs name for create.');
  const env = input.env === undefined ? null : stringMap(input.env);
  const headers = input.headers === undefined ? null : stringMap(input.headers, true);
  const envKeys =
    input.clear_env === true
      ? []
      : env
        ? normalizeMcpEnvKeys([...(existing?.env_keys ?? []), ...strings(input.env_keys), ...Object.keys(env)])
        : input.env_keys !== undefined
          ? normalizeMcpEnvKeys(strings(input.env_keys))
          : (existing?.env_keys ?? []);
  checkEnvNames(envKeys);
  const command = typeof input.command === 'string' ? input.command : (existing?.command ?? '');
  const url = typeof input.url === 'string' ? input.url : (existing?.url ?? '');
  if (transport === 'stdio' && command.trim() === '') throw new InputRefusal('stdio MCP servers need command.');
  if (transport === 'http' && url.trim() === '') throw new InputRefusal('HTTP MCP servers need url.');
  const givesHeaders = headers !== null && Object.keys(headers).length > 0;
  const savedOrigin = existing?.transport === 'http' && existing.url ? originOf(existing.url) : null;
  const moves = existing !== null && transport === 'http' && (savedOrigin === null || originOf(url) !== savedOrigin);
  const dropHeaders = input.clear_headers === true || (moves && !givesHeaders);
  const config = normalizeMcpServerConfig({
    id: existing?.id ?? `mcp-${crypto.randomUUID().slice(0, 8)}`,
    name,
    transport,
    enabled: typeof input.enabled === 'boolean' ? input.enabled : action === 'create' ? true : (existing?.enabled ?? true),
    command: transport === 'stdio' ? command : '',
    args: transport === 'stdio' ? ('args' in input ? strings(input.args) : (existing?.args ?? [])) : [],
    cwd: transport === 'stdio' ? ('cwd' in input ? ((input.cwd as string | null) ?? null) : (existing?.cwd ?? null)) : null,
    install_path: existing?.install_path ?? null,
    env_keys: transport === 'stdio' ? envKeys : [],
    has_secure_env: transport === 'stdio' && envKeys.length > 0,
    url: transport === 'http' ? url.trim() : null,
    has_secure_headers:
      transport === 'http' && !dropHeaders && (givesHeaders || (existing?.has_secure_headers ?? false)),
  });
  return { config, env, headers, dropHeaders };
}

async function saveWithSecrets(
  input: Record<string, unknown>,
  servers: readonly McpServerConfig[],
  next: NextConfig,
): Promise<void> {
  const { config, env, headers, dropHeaders } = next;
  const serverId = config.id;
  const previousHeaders = await invoke('mcp_load_server_secrets', { serverId }).catch(() => ({}));
  const previousEnv = await invoke('mcp_load_server_env_secrets', { serverId }).catch(() => ({}));
  const restore = async () => {
    await invoke('mcp_save_server_secrets', { serverId, headers: previousHeaders }).catch(() => undefined);
    await invoke('mcp_save_server_env_secrets', { serverId, env: previousEnv }).catch(() => undefined);
  };
  try {
    if (dropHeaders) await invoke('mcp_delete_server_secrets', { serverId });
    else if (headers && Object.keys(headers).length > 0) await invoke('mcp_save_server_secrets', { serverId, headers });
    if (config.transport === 'http' || input.clear_env === true) {
      await invoke('mcp_delete_server_env_secrets', { serverId });
    } else if (env || input.env_keys !== undefined) {
      const values: Record<string, string> = {};
      for (const key of config.env_keys) {
        const value = env?.[key] ?? (previousEnv as Record<string, string>)[key];
        if (value !== undefined) values[key] = value;
      }
      await invoke('mcp_save_server_env_secrets', { serverId, env: values });
    }
    if (config.enabled) await connectMcpServer(config);
    else await disconnectMcpServer(serverId).catch(() => undefined);
    await saveMcpServers([...servers.filter((server) => server.id !== serverId), config]);
  } catch (error) {
    await restore();
    if (config.enabled) {
      throw new InputRefusal(
        `Failed to connect MCP server '${config.name}': ${errorMessage(error)}. No changes were saved. To save it anyway without connecting, retry configure_mcp_server with enabled=false.`,
      );
    }
    throw error;
  }
}

export async function configureMcpServer(call: ToolCall): Promise<ToolCallResult> {
  const input = call.input;
  const action = ACTIONS.find((candidate) => candidate === input.action);
  if (!action) throw new InputRefusal('configure_mcp_server requires action=create|update|delete|connect|disconnect.');
  const servers = await loadMcpServers();
  const existing = action === 'create' ? null : findServer(servers, input);
  if (action === 'delete' && existing) {
    const removeFiles = input.remove_files !== false;
    await removeMcpServer(existing, removeFiles);
    return result(call, { id: existing.id, name: existing.name, deleted: true, removed_files: removeFiles });
  }
  if ((action === 'connect' || action === 'disconnect') && existing) {
    const updated = { ...existing, enabled: action === 'connect' };
    if (updated.enabled) await connectMcpServer(updated);
    else await disconnectMcpServer(updated.id).catch(() => undefined);
    await saveMcpServers(servers.map((server) => (server.id === updated.id ? updated : server)));
    return result(call, { server: summary(updated, (await connectedIds()).has(updated.id)) });
  }
  const next = updatedConfig(action, input, existing);
  await saveWithSecrets(input, servers, next);
  return result(call, { server: summary(next.config, (await connectedIds()).has(next.config.id)), saved: true });
}
