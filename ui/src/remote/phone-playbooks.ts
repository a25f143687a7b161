// The Playbooks a phone may run: the personal ones and those of each visible agent's workspace.
import type { Playbook } from '../playbooks';

export function phonePlaybookList(lists: readonly (readonly Playbook[])[]): Playbook[] {
  const unique = new Map<string, Playbook>();
  for (const list of lists) for (const playbook of list) if (!unique.has(playbook.id)) unique.set(playbook.id, playbook);
  return [...unique.values()].sort(
    (a, b) => b.updated_at.localeCompare(a.updated_at) || a.name.toLowerCase().localeCompare(b.name.toLowerCase()),
  );
}

export function phonePlaybookSummary(playbook: Playbook) {
  const { manifest } = playbook;
  return {
    id: playbook.id,
    name: playbook.name,
    description: playbook.description,
    scopeType: playbook.scope_type,
    workspacePath: playbook.workspace_path,
    intentSummary: manifest.intentSummary,
    whenToUse: manifest.whenToUse,
    inputs: manifest.inputs.map(({ key, label, type, required, description, placeholder, defaultValue }) => ({
      key,
      label,
      type,
      required,
      description,
      placeholder,
      defaultValue,
    })),
    lastRunAt: playbook.last_run_at,
    updatedAt: playbook.updated_at,
  };
}
