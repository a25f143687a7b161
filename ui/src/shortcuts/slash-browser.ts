// What the composer's "/" browser offers and how the keyboard moves through it: the built-in
// actions, the model commands, the extensions' commands, the saved shortcuts and the skills, narrowed by the name typed so
// far. Choosing an entry puts its command into the composer; one that takes arguments ends in a
// space, ready for them.
import { type BrowsableExtensionCommand, BUILTIN_COMMANDS } from '../agent';
import { SYNC_COMMANDS_SECTION, type SyncCommand } from '../sync';

export type SlashEntryKind = 'action' | 'sync' | 'model' | 'extension' | 'shortcut' | 'skill';

/** A slash command an active extension offers. */
export interface SlashEntry {
  kind: SlashEntryKind;
  /** What choosing the entry puts into the composer. */
  text: string;
  description: string;
}

export const SLASH_GROUP_TITLES: Record<SlashEntryKind, string> = {
  action: 'Actions',
  sync: SYNC_COMMANDS_SECTION,
  model: 'Model commands',
  extension: 'Extension commands',
  shortcut: 'Your shortcuts',
  skill: 'Skills',
};

const MODEL_COMMANDS: readonly SlashEntry[] = [
  { kind: 'model', text: '/model list', description: 'Show the models you can use.' },
  { kind: 'model', text: '/model use ', description: 'Switch this chat to another model.' },
  { kind: 'model', text: '/model install ', description: 'Download a local model.' },
  { kind: 'model', text: '/model remove ', description: 'Delete a downloaded local model.' },
  { kind: 'model', text: '/model recommend', description: 'Suggest a local model for this PC.' },
  { kind: 'model', text: '/ai status', description: 'Check the local AI service.' },
  { kind: 'model', text: '/ai start', description: 'Start the local AI service.' },
  { kind: 'model', text: '/ai stop', description: 'Stop the local AI service.' },
  { kind: 'model', text: '/ai restart', description: 'Restart the local AI service.' },
  { kind: 'model', text: '/ai repair', description: 'Repair the local AI service.' },
];

const MODEL_COMMAND_NAMES = new Set(['ai', 'model']);

const ACTIONS: readonly SlashEntry[] = BUILTIN_COMMANDS.filter(
  (command) => !command.hidden && !MODEL_COMMAND_NAMES.has(command.name),
).map((command) => ({
  kind: 'action',
  text: command.usage.includes('<') ? `/${command.name} ` : `/${command.name}`,
  description: command.description,
}));

/** The name typed so far while the composer holds only "/" and a name; null otherwise. */
export function slashQuery(text: string): string | null {
  const match = /^\/([A-Za-z0-9_-]*)$/.exec(text);
  return match ? match[1]!.toLowerCase() : null;
}

export interface BrowsableShortcut {
  name: string;
  description: string;
}

export interface BrowsableSkill {
  name: string;
  description: string;
  argumentHint: string | null;
}

/** Every entry, in group order; shortcuts and skills in the order given. */
export function slashEntries(
  shortcuts: readonly BrowsableShortcut[],
  skills: readonly BrowsableSkill[],
  syncCommands: readonly SyncCommand[] = [],
  extensionCommands: readonly BrowsableExtensionCommand[] = [],
): SlashEntry[] {
  return [
    ...ACTIONS,
    ...syncCommands.map((command): SlashEntry => ({ kind: 'sync', text: command.usage, description: command.description })),
    ...MODEL_COMMANDS,
    ...extensionCommands.map((command): SlashEntry => ({
      kind: 'extension',
      text: command.argumentHint ? `/${command.name} ` : `/${command.name}`,
      description: command.argumentHint ? `${command.description} (${command.argumentHint})` : command.description,
    })),
    ...shortcuts.map((shortcut): SlashEntry => ({
      kind: 'shortcut',
      text: `/${shortcut.name} `,
      description: shortcut.description,
    })),
    ...skills.map((skill): SlashEntry => ({
      kind: 'skill',
      text: `/${skill.name} `,
      description: skill.argumentHint
        ? `${skill.description} (${skill.argumentHint})`
        : skill.description,
    })),
  ];
}

/** The entries whose command starts with the typed name, then those that merely contain it. */
export function filterEntries(entries: readonly SlashEntry[], query: string): SlashEntry[] {
  const name = (entry: SlashEntry) => entry.text.slice(1).trimEnd().toLowerCase();
  const starting = entries.filter((entry) => name(entry).startsWith(query));
  const containing = entries.filter(
    (entry) => !name(entry).startsWith(query) && name(entry).includes(query),
  );
  return [...starting, ...containing];
}

/** The selection after an arrow key: down and up wrap around the list. */
export function moveSelection(index: number, count: number, step: 1 | -1): number {
  if (count === 0) return 0;
  return (index + step + count) % count;
}

export type BrowserKey = 'down' | 'up' | 'choose' | 'close';

/** What a key does while the browser is open; null leaves it to the composer. */
/** The parts of a key press the composer and its pickers look at. */
export interface ComposerKeyEvent {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  isComposing: boolean;
}

export function browserKey(event: ComposerKeyEvent): BrowserKey | null {
  if (event.isComposing || event.ctrlKey || event.altKey || event.metaKey) return null;
  if (event.key === 'ArrowDown') return 'down';
  if (event.key === 'ArrowUp') return 'up';
  if (event.key === 'Escape') return 'close';
  if ((event.key === 'Enter' && !event.shiftKey) || event.key === 'Tab') return 'choose';
  return null;
}
