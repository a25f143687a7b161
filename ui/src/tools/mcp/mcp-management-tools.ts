// The model's tools for the MCP servers themselves: list them and their tools, install one from
// GitHub, configure or remove one.
import { errorMessage, invoke } from '../../lib/backend';
import { inputRefusal } from '../errors';
import { type BuiltinToolRegistration, type ToolRegistry, toolRegistry } from '../tool-registry';
import { TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult } from '../types';
import { configureMcpServer } from './mcp-configure-tool';
import { schemaFor } from './mcp-management-definitions';
import { removeMcpServer } from './mcp-server-actions';
import { matchMcpServer } from './mcp-server-match';
import { loadMcpServers, saveMcpServers } from './mcp-server-store';
import { connectMcpServer, listMcpServers, normalizeMcpEnvKeys, normalizeMcpServerConfig } from './mcp-servers';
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
  if (saveToSettings) {
    const others = (await loadMcpServers()).filter((saved) => saved.id !== server.id);
    await saveMcpServers([...others, server]);
  }
  if (!autoConnect) return answer(call, `${installed.output} Saved without auto-connect.`, false, false);
  try {
    await connectMcpServer(server);
  } catch (error) {
    return answer(call, `${installed.output}\nServer saved, but auto-connect failed: ${errorMessage(error)}`, true);
  }
  return answer(call, `${installed.output} Server connected.`, false, true);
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
