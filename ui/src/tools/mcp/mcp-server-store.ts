// The MCP servers the user saved: rows of `mcp_servers` and a copy in the setting `mcp_servers`,
// never holding a secret value; header and environment values live in the keychain.
import { invoke } from '../../lib/backend';
import { getAppDb } from '../../data/app-db';
import type { SqlRunner } from '../../data/sql-session';
import { getSetting, setSetting } from '../../data/settings';
import { SQL_NOW } from '../../data/time';
import type { McpServerConfig } from './mcp-commands';
import { connectMcpServer, listMcpServers, normalizeMcpServerConfig } from './mcp-servers';

export const MCP_SERVERS_SETTING = 'mcp_servers';

type McpServerRow = {
  id: string;
  name: string;
  transport_type: string;
  transport_config: string;
  enabled: number;
};

function rowToConfig(row: McpServerRow): McpServerConfig {
  let stored: Record<string, unknown> = {};
  try {
    stored = JSON.parse(row.transport_config) as Record<string, unknown>;
  } catch {
    // A broken configuration keeps the server listed with empty transport fields.
  }
  return normalizeMcpServerConfig({
    ...stored,
    id: row.id,
    name: row.name,
    transport: row.transport_type === 'http' ? 'http' : 'stdio',
    enabled: Number(row.enabled) === 1,
  });
}

/** What a row keeps of a server: its transport's fields and the secret names, no values. */
function transportConfig(config: McpServerConfig): Record<string, unknown> {
  if (config.transport === 'http') {
    return { url: config.url, env: {}, headers: {}, has_secure_headers: config.has_secure_headers };
  }
  return {
    command: config.command,
    args: config.args,
    cwd: config.cwd,
    install_path: config.install_path,
    env: {},
    env_keys: config.env_keys,
    has_secure_env: config.has_secure_env,
    headers: {},
  };
}

/** The server without values: they move to the keychain first. */
async function moveSecretsToKeychain(config: McpServerConfig): Promise<McpServerConfig> {
  if (config.transport === 'http' && Object.keys(config.headers).length > 0) {
    await invoke('mcp_save_server_secrets', { serverId: config.id, headers: config.headers });
    return { ...config, headers: {}, has_secure_headers: true };
  }
  if (config.transport === 'stdio' && Object.keys(config.env).length > 0) {
    await invoke('mcp_save_server_env_secrets', { serverId: config.id, env: config.env });
    return { ...config, env: {}, has_secure_env: true };
  }
  return config;
}

const secretFree = (config: McpServerConfig): McpServerConfig => ({ ...config, env: {}, headers: {} });

/** Replaces the saved list, in one transaction, then the setting. */
export async function saveMcpServers(servers: readonly McpServerConfig[]): Promise<void> {
  const db = await getAppDb();
  await db.transaction(async (tx: SqlRunner) => {
    if (servers.length === 0) {
      await tx.execute('DELETE FROM mcp_servers');
    } else {
      const ids = servers.map((server) => server.id);
      await tx.execute(
        `DELETE FROM mcp_servers WHERE id NOT IN (${ids.map((_, i) => `$${i + 1}`).join(', ')})`,
        ids,
      );
    }
    for (const server of servers) {
      await tx.execute(
        `INSERT INTO mcp_servers (id, name, transport_type, transport_config, enabled, created_at, updated_at)
         VALUES ($1, $2, $3, $4, $5, ${SQL_NOW}, ${SQL_NOW})
         ON CONFLICT(id) DO UPDATE SET name = excluded.name, transport_type = excluded.transport_type,
           transport_config = excluded.transport_config, enabled = excluded.enabled,
           updated_at = excluded.updated_at`,
        [server.id, server.name, server.transport, JSON.stringify(transportConfig(server)), server.enabled ? 1 : 0],
      );
    }
  });
  await setSetting(MCP_SERVERS_SETTING, servers.map(secretFree));
}

/**
 * The saved servers by name, then id; from the setting when the table is empty. Plain values
 * found in either move to the keychain and the cleaned list is saved back.
 */
export async function loadMcpServers(): Promise<McpServerConfig[]> {
  const db = await getAppDb();
  const rows = await db.select<McpServerRow>(
    `SELECT id, name, transport_type, transport_config, enabled FROM mcp_servers
     ORDER BY name COLLATE NOCASE, id`,
  );
  let servers = rows.map(rowToConfig);
  let fromSetting = false;
  if (servers.length === 0) {
    const stored = await getSetting<unknown>(MCP_SERVERS_SETTING);
    if (Array.isArray(stored)) {
      servers = stored
        .filter((item): item is McpServerConfig => typeof item?.id === 'string' && typeof item?.name === 'string')
        .map(normalizeMcpServerConfig);
      fromSetting = servers.length > 0;
    }
  }
  const cleaned = await Promise.all(servers.map(moveSecretsToKeychain));
  if (fromSetting || cleaned.some((server, i) => server !== servers[i])) await saveMcpServers(cleaned);
  return cleaned;
}

/** Connects every saved, enabled server not yet connected, all at once; failures are logged. */
export async function reconnectMcpServers(): Promise<void> {
  const [saved, connected] = await Promise.all([loadMcpServers(), listMcpServers()]);
  const live = new Set(connected.map((server) => server.id));
  await Promise.all(
    saved
      .filter((server) => server.enabled && !live.has(server.id))
      .map((server) =>
        connectMcpServer(server).catch((error: unknown) =>
          console.error(`[app] failed to reconnect MCP server '${server.name}'`, error),
        ),
      ),
  );
}
