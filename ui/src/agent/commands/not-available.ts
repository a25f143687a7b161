// The commands whose parts of the application are not built yet answer so, plainly.
import type { BuiltinCommandName } from './command-table';

const UNAVAILABLE: Partial<Record<BuiltinCommandName, { title: string; text: string }>> = {
  'playbook-finish-refinement': {
    title: 'Auto Refine',
    text: 'Playbooks are not available yet in this version.',
  },
};

/** The names of the commands answered with a "not available yet" text. */
export const UNAVAILABLE_COMMANDS: ReadonlySet<string> = new Set(Object.keys(UNAVAILABLE));

export function notAvailableTitle(name: BuiltinCommandName): string {
  return UNAVAILABLE[name]?.title ?? 'Command result';
}

export function notAvailableText(name: BuiltinCommandName): string {
  return UNAVAILABLE[name]?.text ?? 'This command is not available yet in this version.';
}
