// Calls of backend commands that older or partial backends may not have yet.
import { errorMessage, invoke } from './backend';
import type { CommandArgsParam, CommandName, CommandResult } from './commands';
import { logger } from './logger';

const reported = new Set<string>();

/** True when the rejection says the backend has no command of that name. */
export function isMissingCommand(error: unknown, command: string): boolean {
  return errorMessage(error).startsWith(`Command ${command} not found`);
}

/**
 * Calls `command`; when the backend does not know it, logs that once per command and resolves
 * with undefined instead of failing. Every other failure rejects as usual.
 */
export async function invokeOptional<C extends CommandName>(
  command: C,
  ...args: CommandArgsParam<C>
): Promise<CommandResult<C> | undefined> {
  try {
    return await invoke(command, ...args);
  } catch (error) {
    if (!isMissingCommand(error, command)) throw error;
    if (!reported.has(command)) {
      reported.add(command);
      logger.info('app.bridge', 'command_unavailable', `Command ${command} not found`, { command });
    }
    return undefined;
  }
}
