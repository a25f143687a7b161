// What the turn may do, read once from the prompt inputs.
import type { ShellEnvironment } from '../../tools/catalog';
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
}

export function promptCapabilities(inputs: SystemPromptInputs): PromptCapabilities {
  const terminal: TerminalState =
    inputs.allowShellAccess === false
      ? 'disabled'
      : inputs.shellAvailable === false
        ? 'unavailable on this platform'
        : 'enabled';
  const webAccess = inputs.allowWebAccess !== false;
  return {
    terminal,
    shellEnvironment: inputs.shellEnvironment ?? 'posix-host',
    webAccess,
    webSearch: webAccess && inputs.allowWebSearch !== false,
    computerUse: inputs.allowComputerUse === true,
    computerUseImages: inputs.allowComputerUse === true && inputs.computerUseImages === true,
    subagents: inputs.allowSubagents !== false,
  };
}
