// The built-in chat commands the send pipeline answers itself, without a model turn; the system
// prompt tells the model about these and no others.
import { BUILTIN_COMMANDS } from '../commands/command-table';

export const CHAT_COMMAND_NAMES: readonly string[] = BUILTIN_COMMANDS.map((command) => command.name);
