// Adding, changing, connecting and removing a saved MCP server.
import { errorMessage, invoke } from '../../lib/backend';
import type { McpServerConfig } from './mcp-commands';
import { loadMcpServers, saveMcpServers } from './mcp-server-store';
import { connectMcpServer, disconnectMcpServer } from './mcp-servers';

/**
 * Stores the secret values (when given) in the keychain, saves the list with the server and
 * connects it when enabled (disconnects it otherwise). A failed connect leaves it saved.
 */
export async function saveMcpServer(config: McpServerConfig, secrets: Record<string, string> | null): Promise<void> {
  if (secrets) {
    if (config.transport === 'http') {
      await invoke('mcp_save_server_secrets', { serverId: config.id, headers: secrets });
    } else {
      await invoke('mcp_save_server_env_secrets', { serverId: config.id, env: secrets });
    }
  }
  const servers = await loadMcpServers();
  const others = servers.filter((server) => server.id !== config.id);
  await saveMcpServers([...others, config]);
  if (config.enabled) {
    await connectMcpServer(config);
  } else {
    await disconnectMcpServer(config.id).catch(() => undefined);
  }
}

/** Connects or disconnects a saved server and keeps its switch accordingly. */
export async function setMcpServerConnected(config: McpServerConfig, connected: boolean): Promise<void> {
  const servers = await loadMcpServers();
  await saveMcpServers(
    servers.map((server) => (server.id === config.id ? { ...server, enabled: connected } : server)),
  );
  if (connected) await connectMcpServer({ ...config, enabled: true });
  else await disconnectMcpServer(config.id).catch(() => undefined);
}

/**
 * Disconnects the server, forgets its secrets and drops it from the list; a managed install is
 * removed too (only one the installer made: the backend refuses any other folder). Answers the
 * sentence that says what happened.
 */
export async function removeMcpServer(config: McpServerConfig, removeFiles = true): Promise<string> {
  await disconnectMcpServer(config.id).catch(() => undefined);
  await invoke('mcp_delete_server_secrets', { serverId: config.id }).catch(() => undefined);
  await invoke('mcp_delete_server_env_secrets', { serverId: config.id }).catch(() => undefined);
  const servers = await loadMcpServers();
  await saveMcpServers(servers.filter((server) => server.id !== config.id));
  const parts = [`Removed MCP server '${config.name}' from settings.`];
  if (removeFiles && config.install_path) {
    try {
      const removed = await invoke('tool_uninstall_mcp_server', { input: { install_path: config.install_path } });
      parts.push(removed.output);
    } catch (error) {
      parts.push(`Managed install cleanup failed: ${errorMessage(error)}`);
    }
  }
  return parts.join(' ');
}
