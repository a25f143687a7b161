// Finding the playbook a tool or schedule names: by id, else by its name.
import { getBuiltInPlaybooks } from './builtin-playbooks';
import { listAvailablePlaybooks, resolvePlaybookReference } from './playbook-records';
import type { Playbook } from './playbook-types';
import { InputRefusal } from '../lib/input-refusal';

export const PLAYBOOK_NOT_FOUND_TEXT = 'Could not find that Playbook.';

export interface PlaybookReference {
  id?: string | null;
  name?: string | null;
}

/** The saved playbooks of the workspace followed by the built-ins. */
export async function listAccessiblePlaybooks(workspacePath: string | null): Promise<Playbook[]> {
  return [...(await listAvailablePlaybooks(workspacePath)), ...getBuiltInPlaybooks(workspacePath)];
}

/** Throws "Could not find that Playbook." or the many-matches text. */
export async function findPlaybook(reference: PlaybookReference, workspacePath: string | null): Promise<Playbook> {
  const id = reference.id?.trim();
  if (id) {
    const playbook = await resolvePlaybookReference(id, workspacePath);
    if (!playbook) throw new InputRefusal(PLAYBOOK_NOT_FOUND_TEXT);
    return playbook;
  }
  const name = reference.name?.trim().toLowerCase();
  if (!name) throw new InputRefusal(PLAYBOOK_NOT_FOUND_TEXT);
  const matches = (await listAccessiblePlaybooks(workspacePath)).filter(
    (playbook) => playbook.name.trim().toLowerCase() === name,
  );
  if (matches.length > 1) {
    throw new InputRefusal(`Multiple playbooks share the name '${reference.name?.trim()}'. Use playbook_id instead.`);
  }
  if (!matches[0]) throw new InputRefusal(PLAYBOOK_NOT_FOUND_TEXT);
  return matches[0];
}
