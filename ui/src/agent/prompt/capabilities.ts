// What the turn may do, read once from the prompt inputs: the agent's switches, and which tools
// and commands this build actually has.
import { BUILTIN_TOOL_NAMES, type ShellEnvironment, TOOL } from '../../tools';
import type { SystemPromptInputs } from './inputs';

export type TerminalState = 'enabled' | 'disabled' | 'unavailable on this platform';

export interface PromptCapabilities {
  terminal: TerminalState;
  shellEnvironment: ShellEnvironment;
  webAccess: boolean;
  webSearch: boolean;
  computerUse: boolean;
  computerUseImages: boolean;
  subagents: boolean;
  historySearch: boolean;
  /** The core tools loaded in this turn. */
  loadedTools: ReadonlySet<string>;
  /** Every tool this turn can load. */
  availableTools: ReadonlySet<string>;
  /** Application surfaces the model can manage through available tools, in prompt order. */
  managedSurfaces: string[];
  /** Kinds of integration tools present, in prompt order. */
  integrations: string[];
  /** The built-in chat commands the interface answers. */
  chatCommands: ReadonlySet<string>;
}

/** Each surface, and the tool that shows this build can manage it. */
const SURFACES: readonly (readonly [surface: string, tool: string])[] = [
  ['agents', TOOL.list_bots],
  ['channels', TOOL.list_channels],
  ['schedules', TOOL.list_scheduled_tasks],
  ['Playbooks', TOOL.list_playbooks],
  ['memory', TOOL.list_memory_packs],
  ['providers', TOOL.list_providers],
  ['preferences', TOOL.get_app_preferences],
  ['sync', TOOL.get_sync_status],
];

const builtinNames: ReadonlySet<string> = new Set(BUILTIN_TOOL_NAMES);

/** Model names of MCP tools start with "mcp_"; the built-in names never do. */
const isMcpToolName = (name: string) => name.startsWith('mcp_');

function integrationsOf(available: ReadonlySet<string>): string[] {
  const names = [...available];
  const kinds: string[] = [];
  if (available.has(TOOL.list_mcp_servers) || names.some(isMcpToolName)) kinds.push('MCP servers');
  if (available.has(TOOL.list_skills)) kinds.push('skills');
  if (names.some((name) => !builtinNames.has(name) && !isMcpToolName(name)))
    kinds.push('extension tools');
  return kinds;
}

/**
 * The shell, web, history, subagents and computer use count as available only when their tools
 * can run in this turn; the shell and computer use only when they are loaded.
 */
export function promptCapabilities(inputs: SystemPromptInputs): PromptCapabilities {
  const loadedTools = new Set(inputs.coreToolNames);
  const availableTools = new Set([...inputs.availableToolNames, ...inputs.coreToolNames]);
  const terminal: TerminalState =
    inputs.allowShellAccess === false
      ? 'disabled'
      : inputs.shellAvailable === false || !loadedTools.has(TOOL.shell)
        ? 'unavailable on this platform'
        : 'enabled';
  const webAccess = inputs.allowWebAccess !== false && availableTools.has(TOOL.web_fetch);
  const computerUse = inputs.allowComputerUse === true && loadedTools.has(TOOL.computer_use);
  return {
    terminal,
    shellEnvironment: inputs.shellEnvironment ?? 'posix-host',
    webAccess,
    webSearch: webAccess && inputs.allowWebSearch !== false && availableTools.has(TOOL.web_search),
    computerUse,
    computerUseImages: computerUse && inputs.computerUseImages === true,
    subagents: inputs.allowSubagents !== false && availableTools.has(TOOL.spawn_subagent),
    historySearch: availableTools.has(TOOL.history_search) && availableTools.has(TOOL.history_fetch),
    loadedTools,
    availableTools,
    managedSurfaces: SURFACES.filter(([, tool]) => availableTools.has(tool)).map(([surface]) => surface),
    integrations: integrationsOf(availableTools),
    chatCommands: new Set(inputs.chatCommands ?? []),
  };
}
