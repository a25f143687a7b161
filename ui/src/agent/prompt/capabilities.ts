// What the turn may do, read once from the prompt inputs.
import type { ShellEnvironment } from '../../tools/catalog';
import { TOOL } from '../../tools/tool-table';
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
  /** The core tools loaded in this turn. */
  loadedTools: ReadonlySet<string>;
}

/** The shell and computer use count as available only when their tools are loaded. */
export function promptCapabilities(inputs: SystemPromptInputs): PromptCapabilities {
  const loadedTools = new Set(inputs.coreToolNames);
  const terminal: TerminalState =
    inputs.allowShellAccess === false
      ? 'disabled'
      : inputs.shellAvailable === false || !loadedTools.has(TOOL.shell)
        ? 'unavailable on this platform'
        : 'enabled';
  const webAccess = inputs.allowWebAccess !== false;
  const computerUse = inputs.allowComputerUse === true && loadedTools.has(TOOL.computer_use);
  return {
    terminal,
    shellEnvironment: inputs.shellEnvironment ?? 'posix-host',
    webAccess,
    webSearch: webAccess && inputs.allowWebSearch !== false,
    computerUse,
    computerUseImages: computerUse && inputs.computerUseImages === true,
    subagents: inputs.allowSubagents !== false,
    loadedTools,
  };
}
