// The rules that choose which built-in tools a turn may use, read from the tool table.
import {
  BUILTIN_TOOL_NAMES,
  builtinTool,
  builtinToolNamesWhere,
  type CapabilitySwitch,
  TOOL,
} from './tool-table';
import type { ToolCapabilityFlags } from './types';

export { BUILTIN_TOOL_NAMES };

export function isBuiltinToolName(name: string): boolean {
  return builtinTool(name) !== undefined;
}

const withSwitch = (name: CapabilitySwitch) =>
  builtinToolNamesWhere((entry) => entry.switches?.includes(name) === true);

export const SHELL_TOOL_NAMES: readonly string[] = withSwitch('terminal');

/** Tools that only read: consecutive calls of these may run at the same time. */
export const READ_ONLY_TOOL_NAMES: ReadonlySet<string> = new Set(
  builtinToolNamesWhere((entry) => entry.readOnly === true),
);

/** At most this many tools beyond the core set are offered at once. */
export const MAX_LOADED_EXTRA_TOOLS = 12;

/** Why each switch refuses its tools, or null when the flags leave them on; checked in this order. */
const REFUSALS: readonly [CapabilitySwitch, (flags: ToolCapabilityFlags) => string | null][] = [
  [
    'terminal',
    (flags) => {
      if (flags.allowShellAccess === false) return 'Terminal commands are turned off for this agent.';
      if (flags.shellAvailable === false) {
        return 'Terminal commands are not available in this session on this platform.';
      }
      return null;
    },
  ],
  [
    'fileEdits',
    (flags) => (flags.allowFileEdits === false ? 'Editing files is turned off for this agent.' : null),
  ],
  ['web', (flags) => (flags.allowWebAccess === false ? 'Web access is turned off for this agent.' : null)],
  [
    'webSearch',
    (flags) => (flags.allowWebSearch === false ? 'Web search is not available for this agent.' : null),
  ],
  [
    'subagents',
    (flags) =>
      flags.allowSubagents === false ? 'Subagent orchestration is disabled for this helper.' : null,
  ],
  [
    'computerUse',
    (flags) => (flags.allowComputerUse !== true ? 'Computer Use is off for this chat or agent.' : null),
  ],
];

/** Why a capability flag refuses a tool, or null when the flags allow it. */
export function capabilityRefusal(name: string, flags: ToolCapabilityFlags): string | null {
  const switches = builtinTool(name)?.switches ?? [];
  for (const [key, refusal] of REFUSALS) {
    if (!switches.includes(key)) continue;
    const reason = refusal(flags);
    if (reason !== null) return reason;
  }
  return null;
}

/** Built-in names the flags allow, in catalog order. */
export function availableBuiltinToolNames(flags: ToolCapabilityFlags): string[] {
  // The job tools stay in the catalog without a shell; dispatch refuses them then.
  return BUILTIN_TOOL_NAMES.filter(
    (name) =>
      name === TOOL.shell_job_output ||
      name === TOOL.shell_job_kill ||
      capabilityRefusal(name, flags) === null,
  );
}

/** The tools always offered, in their fixed order. */
export function coreToolNames(flags: ToolCapabilityFlags): string[] {
  const names: string[] = [
    TOOL.request_clarification,
    TOOL.search_tools,
    TOOL.attachment_read,
    TOOL.vision_analyze,
  ];
  if (flags.allowComputerUse === true) names.push(TOOL.computer_use);
  if (flags.allowShellAccess !== false) {
    if (flags.shellAvailable !== false) names.push(...SHELL_TOOL_NAMES);
    names.push(TOOL.glob, TOOL.grep);
  }
  names.push(TOOL.todo_write);
  return names;
}

/**
 * The loaded-name rule: `current` then `next` without empty or repeated names; the core names
 * that occur, in core order, then the newest 12 of the others.
 */
export function mergeLoadedToolNames(
  coreNames: readonly string[],
  current: readonly string[],
  next: readonly string[],
): string[] {
  const seen = new Set<string>();
  for (const name of [...current, ...next]) {
    if (name !== '') seen.add(name);
  }
  const core = coreNames.filter((name) => seen.has(name));
  const coreSet = new Set(coreNames);
  const extra = [...seen].filter((name) => !coreSet.has(name));
  return [...core, ...extra.slice(-MAX_LOADED_EXTRA_TOOLS)];
}

export type ShellEnvironment = 'container' | 'windows-host' | 'posix-host';

export function resolveShellEnvironment(options: {
  containerBotId?: string;
  hostPlatform?: string;
}): ShellEnvironment {
  if (options.containerBotId) return 'container';
  if (options.hostPlatform?.trim().toLowerCase() === 'windows') return 'windows-host';
  return 'posix-host';
}

/** Every shell environment can run the shell; only switching terminal access off removes it. */
export function isShellToolAvailable(flags: ToolCapabilityFlags): boolean {
  return flags.allowShellAccess !== false;
}
