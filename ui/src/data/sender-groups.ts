// Rows of `sender_groups` and `sender_group_members`.
import { getAppDb } from './app-db';

export interface SenderGroupMember {
  senderIdentity: string;
  label: string | null;
}

export interface SenderGroup {
  id: string;
  name: string;
  builtin: boolean;
  members: SenderGroupMember[];
}

/** Every group with its members: built-in first, then by name (or id) without case. */
export async function listSenderGroups(): Promise<SenderGroup[]> {
  const db = await getAppDb();
  const groups = await db.select<{ id: string; name: string | null; is_builtin: number }>(
    `SELECT id, name, is_builtin FROM sender_groups
     ORDER BY is_builtin DESC, lower(COALESCE(name, id)), id`,
  );
  const members = await db.select<{ group_id: string; sender_identity: string; label: string | null }>(
    `SELECT group_id, sender_identity, label FROM sender_group_members
     ORDER BY lower(COALESCE(label, sender_identity)), lower(sender_identity)`,
  );
  return groups.map((group) => ({
    id: group.id,
    name: group.name ?? group.id,
    builtin: Number(group.is_builtin) === 1,
    members: members
      .filter((member) => member.group_id === group.id)
      .map((member) => ({ senderIdentity: member.sender_identity, label: member.label })),
  }));
}
