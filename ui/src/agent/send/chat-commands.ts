// The built-in chat commands the send pipeline answers itself, without a model turn. The system
// prompt tells the model about these and no others: the ones answered "not available yet" stay
// out until their part of the application lands.
import { BUILTIN_COMMANDS } from '../commands/command-table';
import { UNAVAILABLE_COMMANDS } from '../commands/not-available';

export const CHAT_COMMAND_NAMES: readonly string[] = BUILTIN_COMMANDS.map(
  (command) => command.name,
).filter((name) => !UNAVAILABLE_COMMANDS.has(name));
