// Extension playbooks in the playbook store: an active extension's are written, those of an
// extension that is inactive, removed or no longer declares them are deleted.
import { getAppDb } from '../../data/app-db';
import { deletePlaybook, type PlaybookDraft, upsertPlaybook } from '../../playbooks';
import { grantedPermissions, isActive, type ExtensionRecord } from '../../extension-records/records';

const PREFIX = 'extension:';

export interface PlaybookPlan {
  upserts: PlaybookDraft[];
  deletes: string[];
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** What to write and delete, given the extension playbook ids stored now. */
export function playbookPlan(records: readonly ExtensionRecord[], storedIds: readonly string[]): PlaybookPlan {
  const upserts: PlaybookDraft[] = [];
  for (const record of records) {
    if (!isActive(record) || !grantedPermissions(record).includes('playbooks.provide')) continue;
    for (const entry of record.manifest.contributes.playbooks) {
      const name = text(entry.name);
      if (!name) continue;
      const workspacePath = text(entry.workspacePath);
      const scopeType = entry.scope === 'workspace' && workspacePath ? 'workspace' : 'personal';
      upserts.push({
        id: `${PREFIX}${record.id}:${entry.id}`,
        name,
        description: text(entry.description),
        scopeType,
        workspacePath: scopeType === 'workspace' ? workspacePath : null,
        manifest: entry.manifest ?? {},
        bodyMarkdown: text(entry.bodyMarkdown) || null,
        sourceConversationId: null,
        sourceSessionId: null,
      });
    }
  }
  const kept = new Set(upserts.map((draft) => draft.id));
  return { upserts, deletes: storedIds.filter((id) => id.startsWith(PREFIX) && !kept.has(id)) };
}

export async function syncPlaybooks(records: readonly ExtensionRecord[]): Promise<void> {
  const db = await getAppDb();
  const rows = await db.select<{ id: string }>("SELECT id FROM playbooks WHERE id LIKE 'extension:%'", []);
  const plan = playbookPlan(records, rows.map((row) => row.id));
  for (const id of plan.deletes) await deletePlaybook(id);
  for (const draft of plan.upserts) await upsertPlaybook(draft);
}
