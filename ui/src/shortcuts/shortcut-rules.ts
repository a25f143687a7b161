// What a saved shortcut is, which names and templates it may have, and what a "/name args" typed
// for it becomes.
import { findBuiltinCommand } from '../agent';

export type ShortcutScope = 'global' | 'bot';

export interface Shortcut {
  id: string;
  scopeType: ShortcutScope;
  botId: string | null;
  name: string;
  description: string;
  promptTemplate: string;
  inputHint: string | null;
  iconKey: string;
  createdAt: string;
  updatedAt: string;
}

export const SHORTCUT_ICON_KEYS = [
  'slash_square',
  'book_bookmark',
  'bug',
  'letter',
  'pen_new_square',
  'notebook_bookmark',
  'flag_2',
  'balloon',
  'calendar_mark',
  'checklist',
  'chart_square',
  'course_down',
  'chef_hat',
  'wallet_money',
  'route',
  'suitcase',
  'heart_pulse',
  'dumbbells',
  'video_frame',
  'smartphone',
  'users_group',
] as const;

export const DEFAULT_SHORTCUT_ICON = 'slash_square';

/** A template that large would crowd out the conversation in every prompt it is sent with. */
export const MAX_PROMPT_TEMPLATE_CHARS = 32_000;

const SHORTCUT_NAME = /^[A-Za-z][A-Za-z0-9_-]*$/;

/** Why a name cannot be a shortcut's; null when it can. */
export function shortcutNameProblem(name: string): string | null {
  const trimmed = name.trim().replace(/^\//, '');
  if (!SHORTCUT_NAME.test(trimmed)) {
    return 'Shortcut names start with a letter and use only letters, digits, "_" and "-".';
  }
  if (findBuiltinCommand(trimmed)) {
    const command = `/${trimmed.toLowerCase()}`;
    return `${command} is a built-in command. Choose another name for this shortcut.`;
  }
  return null;
}

/** Why a prompt template cannot be saved; null when it can. */
export function promptTemplateProblem(template: string): string | null {
  if (template.trim() === '') return 'A shortcut needs a prompt template.';
  if (template.length > MAX_PROMPT_TEMPLATE_CHARS) {
    const limit = MAX_PROMPT_TEMPLATE_CHARS.toLocaleString('en-US');
    return `Shortcut prompt templates can be at most ${limit} characters.`;
  }
  return null;
}

export function isShortcutIcon(key: string): boolean {
  return (SHORTCUT_ICON_KEYS as readonly string[]).includes(key);
}

/** The text a shortcut sends: its template, then what was typed after its name. */
export function expandShortcut(shortcut: Pick<Shortcut, 'promptTemplate'>, args: string): string {
  const extra = args.trim();
  if (extra === '') return shortcut.promptTemplate;
  return `${shortcut.promptTemplate}\n\nExtra context from me:\n${extra}`;
}
