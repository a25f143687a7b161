// The "Quick actions" help of the built-in commands.
import { BUILTIN_COMMANDS } from './command-table';

const APPROVAL_LINES = [
  '- When I am waiting on approval: /approve [code] lets this one action go through.',
  '- /approve-all approves similar requests in this session.',
  '- /deny [code] stops it.',
];

export interface HelpOptions {
  /** Agents answer approvals in chat; the window does not list them. */
  approvals: boolean;
  /** An Auto Refine run is active, so its hidden command is listed. */
  refinementActive: boolean;
}

export function helpText(options: HelpOptions): string {
  const commands = BUILTIN_COMMANDS.filter(
    (command) => !command.hidden || options.refinementActive,
  );
  return [
    'Quick actions',
    ...commands.map((command) => `- ${command.usage}: ${command.description}`),
    '- Type / to browse built-in actions, model commands, your shortcuts, and skills.',
    ...(options.approvals ? APPROVAL_LINES : []),
  ].join('\n');
}
