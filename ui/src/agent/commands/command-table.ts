// The built-in chat commands: the one table the window's composer and agents share, and the
// reading of a typed text as one of them.

export type BuiltinCommandName =
  | 'new'
  | 'help'
  | 'status'
  | 'ai'
  | 'model'
  | 'list-skills'
  | 'recap'
  | 'compact'
  | 'goal'
  | 'btw'
  | 'playbook-finish-refinement';

export interface BuiltinCommand {
  name: BuiltinCommandName;
  usage: string;
  description: string;
  aliases?: readonly string[];
  /** Runs when the name alone is typed; typing a space keeps the composer open for arguments. */
  takesArguments?: boolean;
  /** Listed only while an Auto Refine run is active. */
  hidden?: boolean;
}

export const BUILTIN_COMMANDS: readonly BuiltinCommand[] = [
  {
    name: 'new',
    usage: '/new',
    description: 'Start fresh without changing the agent or model setup.',
  },
  { name: 'help', usage: '/help', description: 'Show the built-in commands available here.' },
  {
    name: 'status',
    usage: '/status',
    description: 'Show the current session, model, and access summary.',
  },
  {
    name: 'ai',
    usage: '/ai status|start|stop|restart|repair',
    description: 'Check or fix the local AI service.',
    takesArguments: true,
  },
  {
    name: 'model',
    usage: '/model list|use|install|remove|recommend',
    description: 'Browse, choose, install, or remove models.',
    aliases: ['models'],
    takesArguments: true,
  },
  {
    name: 'list-skills',
    usage: '/list-skills',
    description: 'List the skills currently installed in your personal and workspace libraries.',
  },
  {
    name: 'recap',
    usage: '/recap',
    description: 'Summarize what has happened, what is next, and anything to watch.',
  },
  {
    name: 'compact',
    usage: '/compact',
    description: 'Force context compaction now and show what was condensed.',
  },
  {
    name: 'goal',
    usage: '/goal <text>|status|pause|resume|clear|limit <turns>',
    description: 'Set or manage a standing goal that continues across turns.',
    takesArguments: true,
  },
  {
    name: 'btw',
    usage: '/btw <question>',
    description: 'Ask a side question using the current context without changing the main session.',
  },
  {
    name: 'playbook-finish-refinement',
    usage: '/playbook-finish-refinement',
    description: 'Finish the active Auto Refine run and draft a refinement review.',
    hidden: true,
  },
];

/** A slash command as typed: the lower-cased name and the trimmed arguments. */
export interface SlashCommand {
  name: string;
  args: string;
}

export interface ParsedBuiltinCommand extends SlashCommand {
  command: BuiltinCommand;
}

const SLASH_COMMAND = /^\/([A-Za-z][A-Za-z0-9_-]*)(?:\s+([\s\S]*))?$/;

/** The command of a text that starts with "/" and a name; null for anything else. */
export function parseSlashCommand(text: string): SlashCommand | null {
  const match = SLASH_COMMAND.exec(text.trim());
  if (!match) return null;
  return { name: match[1]!.toLowerCase(), args: (match[2] ?? '').trim() };
}

export function findBuiltinCommand(name: string): BuiltinCommand | null {
  const key = name.toLowerCase();
  return (
    BUILTIN_COMMANDS.find((entry) => entry.name === key || entry.aliases?.includes(key)) ?? null
  );
}

/** A built-in command with its arguments; unknown names are left to shortcuts and skills. */
export function parseBuiltinCommand(text: string): ParsedBuiltinCommand | null {
  const parsed = parseSlashCommand(text);
  if (!parsed) return null;
  const command = findBuiltinCommand(parsed.name);
  return command ? { ...parsed, command } : null;
}

/** While a turn runs, "/btw" and "/goal" act at once; every other prompt is queued. */
export function actsWhileBusy(text: string): boolean {
  const name = parseBuiltinCommand(text)?.command.name;
  return name === 'btw' || name === 'goal';
}
