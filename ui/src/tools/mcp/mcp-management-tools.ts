// The model's tools for the MCP servers themselves: list them and their tools, install one from
// GitHub, configure or remove one.
import { errorMessage, invoke } from '../../lib/backend';
import { inputRefusal } from '../../lib/errors';
import { type BuiltinToolRegistration, type ToolRegistry, toolRegistry } from '../tool-registry';
import { TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult } from '../types';
import type { McpServerConfig } from './mcp-commands';
import { configureMcpServer } from './mcp-configure-tool';
import { schemaFor } from './mcp-management-definitions';
import { removeMcpServer } from './mcp-server-actions';
import { matchMcpServer } from './mcp-server-match';
import { loadMcpServers, saveMcpServers } from './mcp-server-store';
import { connectMcpServer, disconnectMcpServer, listMcpServers, normalizeMcpEnvKeys, normalizeMcpServerConfig } from './mcp-servers';
import { checkEnvNames, stringMap, summary } from './mcp-tool-inputs';
import { COMPUTER_USE_SERVER_ID } from './mcp-tools';

const answer = (call: ToolCall, content: string, isError = false, changed = false): ToolCallResult => ({
  toolCallId: call.id,
  content,
  isError,
  ...(changed ? { metadata: { mcpToolsChanged: true } } : {}),
});

const pretty = (value: unknown) => JSON.stringify(value, null, 2);

const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);

async function listServers(call: ToolCall): Promise<ToolCallResult> {
  const [saved, connected] = await Promise.all([loadMcpServers(), listMcpServers()]);
  if (saved.length === 0 && connected.length === 0) {
    return answer(call, 'No MCP servers are configured in Vesk Tarn.');
  }
  const live = new Set(connected.map((server) => server.id));
  const savedIds = new Set(saved.map((server) => server.id));
  return answer(
    call,
    pretty({
      saved_servers: [...saved].sort(byName).map((server) => summary(server, live.has(server.id))),
      connected_only_servers: connected
        .filter((server) => !savedIds.has(server.id))
        .sort(byName)
        .map((server) => summary(server, true)),
    }),
  );
}

async function listTools(call: ToolCall): Promise<ToolCallResult> {
  const [pairs, saved] = await Promise.all([invoke('mcp_list_tools'), loadMcpServers()]);
  const byServer = new Map<string, Set<string>>();
  for (const [serverId, tool] of pairs) {
    if (serverId === COMPUTER_USE_SERVER_ID) continue;
    byServer.set(serverId, (byServer.get(serverId) ?? new Set()).add(tool.name));
  }
  if (byServer.size === 0) {
    return answer(call, 'No MCP tools are currently available because no MCP servers are connected.');
  }
  const lines = [...byServer.keys()].sort().map((serverId) => {
    const server = saved.find((candidate) => candidate.id === serverId);
    const label = server ? `${server.name} (${server.id})` : serverId;
    return `- ${label}: ${[...(byServer.get(serverId) ?? [])].sort().join(', ')}`;
  });
  return answer(call, ['Available MCP tools:', ...lines].join('\n'));
}

async function uninstallServer(call: ToolCall): Promise<ToolCallResult> {
  const input = call.input as { server?: unknown; remove_files?: unknown };
  const wanted = typeof input.server === 'string' ? input.server : '';
  const match = matchMcpServer(await loadMcpServers(), wanted);
  if (match.kind === 'several') {
    const names = match.servers.map((server) => `${server.name} (${server.id})`).join(', ');
    return answer(call, `I found multiple MCP servers matching '${wanted}': ${names}. Which one should I remove?`);
  }
  if (match.kind === 'none') return answer(call, match.message || 'Could not find that MCP server.', true);
  const text = await removeMcpServer(match.server, input.remove_files !== false);
  return answer(call, text, false, true);
}

const within = (path: string | null, folder: string) => path !== null && (path === folder || path.startsWith(`${folder}/`));

/** Whether a saved server runs from the folder: its install, working folder, program or an argument is in it. */
const runsFrom = (server: McpServerConfig, folder: string) =>
  [server.install_path, server.cwd, server.command, ...server.args].some((path) => within(path, folder));

/**
 * Installs from GitHub. An install that replaces a folder turns off every other saved server that
 * ran from it, keeping its record and secrets: its program line now runs other code.
 */
async function installServer(call: ToolCall): Promise<ToolCallResult> {
  const input = call.input as Record<string, unknown>;
  const autoConnect = input.auto_connect !== false;
  const saveToSettings = input.save_to_settings !== false;
  const env = stringMap(input.env);
  checkEnvNames(Object.keys(env));
  const installed = await invoke('tool_install_mcp_server_from_github', {
    input: {
      repo: input.repo,
      name: input.name,
      server_path: input.server_path,
      command: input.command,
      args: input.args,
      token: input.token,
      auto_connect: autoConnect,
      save_to_settings: saveToSettings,
      overwrite: input.overwrite,
      run_install_scripts: input.run_install_scripts === true,
    },
  });
  if (!installed.success || !installed.server) return answer(call, installed.output, true);
  const server = normalizeMcpServerConfig({
    ...installed.server,
    enabled: autoConnect,
    env: {},
    headers: {},
    env_keys: normalizeMcpEnvKeys([...installed.server.env_keys, ...Object.keys(env)]),
  });
  if (Object.keys(env).length > 0) {
    await invoke('mcp_save_server_env_secrets', { serverId: server.id, env });
  }
  const others = (await loadMcpServers()).filter((saved) => saved.id !== server.id);
  const folder = installed.install_path;
  const replaced = folder === null ? [] : others.filter((saved) => runsFrom(saved, folder));
  const kept = others.map((saved) => (replaced.includes(saved) ? { ...saved, enabled: false } : saved));
  if (saveToSettings || replaced.length > 0) await saveMcpServers(saveToSettings ? [...kept, server] : kept);
  await Promise.all(replaced.map((saved) => disconnectMcpServer(saved.id).catch(() => undefined)));
  const turnedOff = replaced.filter((saved) => saved.enabled).map((saved) => `'${saved.name}'`);
  const output =
    turnedOff.length === 0
      ? installed.output
      : `${installed.output} Turned off MCP servers ${turnedOff.join(', ')}: they ran from the replaced folder. Check their program in Settings before turning them on again.`;
  if (!autoConnect) return answer(call, `${output} Saved without auto-connect.`, false, turnedOff.length > 0);
  try {
    await connectMcpServer(server);
  } catch (error) {
    return answer(call, `${output}\nServer saved, but auto-connect failed: ${errorMessage(error)}`, true);
  }
  return answer(call, `${output} Server connected.`, false, true);
}

function registration(name: string, run: (call: ToolCall) => Promise<ToolCallResult>, backendCommands: string[]) {
  const tool: BuiltinToolRegistration = {
    name,
    definition: { name, ...schemaFor(name) },
    backendCommands,
    execute: async (call) => {
      try {
        return await run(call);
      } catch (error) {
        return answer(call, inputRefusal(error), true);
      }
    },
  };
  return tool;
}

/** Adds the five tools; returns a function that removes them again. */
export function registerMcpManagementTools(registry: ToolRegistry = toolRegistry): () => void {
  const removals = [
    registry.register(registration(TOOL.list_mcp_servers, listServers, ['mcp_list_servers'])),
    registry.register(registration(TOOL.list_mcp_tools, listTools, ['mcp_list_tools'])),
    registry.register(registration(TOOL.uninstall_mcp_server, uninstallServer, ['mcp_disconnect'])),
    registry.register(registration(TOOL.configure_mcp_server, configureMcpServer, ['mcp_connect'])),
    registry.register(
      registration(TOOL.install_mcp_server, installServer, ['tool_install_mcp_server_from_github', 'mcp_connect']),
    ),
  ];
  return () => removals.forEach((remove) => remove());
}
