// A "/name args" typed to an agent in a chat app: the global saved shortcut of that name sends
// its template to the model (skills are the model's to pick there).
import type { Shortcut } from './shortcut-rules';
import { expandInput } from './input-expansion';

export type ShortcutLookup = (name: string) => Promise<Shortcut | null>;

export type AgentShortcutInput =
  | { kind: 'shortcut'; name: string; content: string }
  | { kind: 'refused'; message: string };

/** The model input a prompt becomes; null when it names no saved shortcut. */
export async function expandShortcutPrompt(
  prompt: string,
  findShortcut: ShortcutLookup,
): Promise<AgentShortcutInput | null> {
  const expanded = await expandInput(prompt, { findShortcut, findSkill: async () => null });
  return expanded?.kind === 'skill' ? null : expanded;
}
