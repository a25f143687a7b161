// A "/name args" typed to a conversation, before its request leaves: a saved shortcut's name sends
// the shortcut's template in place of the text; otherwise the name of a skill the user may invoke
// sends that skill's instructions to the model, while the chat shows the text as typed.
import { type InputExpansion, parseSlashCommand } from '../agent';
import {
  expandShortcut,
  MAX_PROMPT_TEMPLATE_CHARS,
  type Shortcut,
} from './shortcut-rules';
import { expandSkillInvocation, SKILL_FILE_TOOLS, type InvokedSkill } from './skill-invocation';

export interface ExpansionSources {
  /** The saved shortcut a name picks, for the conversation's agent when it has one. */
  findShortcut(name: string): Promise<Shortcut | null>;
  /** The enabled, user-invocable skill of that name. */
  findSkill(name: string): Promise<InvokedSkill | null>;
}

/** A template stored elsewhere (another device, an old version) may exceed what a save allows. */
export function oversizedShortcutMessage(name: string): string {
  const limit = MAX_PROMPT_TEMPLATE_CHARS.toLocaleString('en-US');
  return (
    `The shortcut /${name} is too long to send (more than ${limit} characters). ` +
    'Shorten its prompt template and try again.'
  );
}

/** What the typed text becomes; null when it names neither a shortcut nor a skill. */
export async function expandInput(
  text: string,
  sources: ExpansionSources,
): Promise<InputExpansion | null> {
  const command = parseSlashCommand(text);
  if (!command) return null;
  const shortcut = await sources.findShortcut(command.name);
  if (shortcut) {
    if (shortcut.promptTemplate.length > MAX_PROMPT_TEMPLATE_CHARS) {
      return { kind: 'refused', message: oversizedShortcutMessage(shortcut.name) };
    }
    const content = expandShortcut(shortcut, command.args);
    return { kind: 'shortcut', name: shortcut.name, content };
  }
  const skill = await sources.findSkill(command.name);
  if (!skill) return null;
  return {
    kind: 'skill',
    name: skill.name,
    modelInputContent: expandSkillInvocation(skill, command.args),
    loadedToolNames: [...SKILL_FILE_TOOLS],
  };
}
