// Rows of `sender_groups` and `sender_group_members`.
import { getAppDb } from './app-db';
import type { SqlRunner } from './sql-session';
import { SQL_NOW } from './time';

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

/** The built-in group: anyone in the chat, with no listed senders. */
export const ANYONE_GROUP_ID = 'anyone';

export interface SenderGroupInput {
  id: string;
  name: string | null;
  builtin: boolean;
  members: SenderGroupMember[];
}

/** The text that refuses taking away a group an agent or a route uses. */
export function senderGroupInUseMessage(id: string): string {
  return `Sender group "${id}" is in use. Remove from agents first.`;
}

/** Inserts or updates the group and replaces its members, in one transaction. */
export async function saveSenderGroup(group: SenderGroupInput): Promise<void> {
  const db = await getAppDb();
  await db.transaction((tx) => writeGroup(tx, group));
}

/** Deletes the group with its members; the built-in group and a group in use are refused. */
export async function deleteSenderGroup(id: string): Promise<void> {
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    const rows = await tx.select<{ is_builtin: number }>(
      'SELECT is_builtin FROM sender_groups WHERE id = $1',
      [id],
    );
    if (id === ANYONE_GROUP_ID || Number(rows[0]?.is_builtin) === 1) {
      throw new Error(
        `The built-in sender group "${id}" cannot be deleted: routes and agents that are open ` +
          'to anyone in a chat rely on it.',
      );
    }
    if ((await groupsInUse(tx)).has(id.toLowerCase())) throw new Error(senderGroupInUseMessage(id));
    await removeGroup(tx, id);
  });
}

/**
 * Keeps the built-in groups and exactly the given ones, in one transaction; refused, changing
 * nothing, when that would take away a group an agent or a route uses.
 */
export async function replaceSenderGroupRows(groups: readonly SenderGroupInput[]): Promise<void> {
  const kept = new Set(groups.map((group) => group.id.trim().toLowerCase()));
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    const stored = await tx.select<{ id: string }>(
      'SELECT id FROM sender_groups WHERE is_builtin = 0 AND id <> $1',
      [ANYONE_GROUP_ID],
    );
    const dropped = stored.map((row) => row.id).filter((id) => !kept.has(id.toLowerCase()));
    const inUse = await groupsInUse(tx);
    const needed = dropped.find((id) => inUse.has(id.toLowerCase()));
    if (needed !== undefined) throw new Error(senderGroupInUseMessage(needed));
    for (const id of dropped) await removeGroup(tx, id);
    for (const group of groups) await writeGroup(tx, group);
  });
}

/** The ids, lower-cased, of the groups that agent bindings and routes list. */
async function groupsInUse(tx: SqlRunner): Promise<Set<string>> {
  const rows = await tx.select<{ id: string }>(
    `SELECT lower(sender_group_id) AS id FROM bot_binding_sender_groups
     UNION SELECT lower(sender_group_id) FROM channel_preset_sender_groups`,
  );
  return new Set(rows.map((row) => row.id));
}

async function writeGroup(tx: SqlRunner, group: SenderGroupInput): Promise<void> {
  if (!group.id.trim()) throw new Error('Sender groups need an id.');
  await tx.execute(
    `INSERT INTO sender_groups (id, name, is_builtin, created_at, updated_at)
     VALUES ($1, $2, $3, ${SQL_NOW}, ${SQL_NOW})
     ON CONFLICT(id) DO UPDATE SET name = excluded.name, is_builtin = excluded.is_builtin,
       updated_at = excluded.updated_at`,
    [group.id, group.name, group.builtin ? 1 : 0],
  );
  await tx.execute('DELETE FROM sender_group_members WHERE group_id = $1', [group.id]);
  for (const member of group.members) {
    await tx.execute(
      `INSERT INTO sender_group_members (group_id, sender_identity, label, created_at)
       VALUES ($1, $2, $3, ${SQL_NOW})`,
      [group.id, member.senderIdentity, member.label],
    );
  }
}

async function removeGroup(tx: SqlRunner, id: string): Promise<void> {
  await tx.execute('DELETE FROM sender_group_members WHERE group_id = $1', [id]);
  await tx.execute('DELETE FROM sender_groups WHERE id = $1', [id]);
}
