// Rows of `memory_mounts`: which packs each owner carries into its turns.
import { getAppDb } from '../data/app-db';
import { SQL_NOW } from '../data/time';
import { invoke } from '../lib/backend';
import type { MemoryOwnerType } from './attached-packs';
import { getMemoryPackById, PACK_NOT_FOUND, type MemoryPack } from './memory-packs';

export interface MemoryMount {
  owner_type: MemoryOwnerType;
  owner_id: string;
  pack_id: string;
  created_at: string;
}

export const OWNER_ID_REQUIRED = 'Memory mounts need an owner id.';
export const RESTORE_BEFORE_ATTACH = 'Restore the memory pack before attaching it.';

// The table that holds each owner kind, and how a missing one is named.
const OWNER_TABLES: Record<Exclude<MemoryOwnerType, 'bot'>, { table: string; noun: string }> = {
  conversation: { table: 'conversations', noun: 'Conversation' },
  folder: { table: 'chat_folders', noun: 'Folder' },
  scheduled_job: { table: 'scheduled_jobs', noun: 'Scheduled job' },
  playbook: { table: 'playbooks', noun: 'Playbook' },
  working_style: { table: 'assistant_working_styles', noun: 'Working style' },
};

/** The agents of the bot manager, the owners of `bot` mounts. */
export const listMountableAgents = () => invoke('list_bots');

async function ownerExists(ownerType: MemoryOwnerType, ownerId: string): Promise<boolean> {
  if (ownerType === 'bot') return (await listMountableAgents()).some((bot) => bot.id === ownerId);
  const db = await getAppDb();
  const rows = await db.select(`SELECT 1 FROM ${OWNER_TABLES[ownerType].table} WHERE id = $1`, [ownerId]);
  return rows.length > 0;
}

function ownerNoun(ownerType: MemoryOwnerType): string {
  return ownerType === 'bot' ? 'Agent' : OWNER_TABLES[ownerType].noun;
}

function requireOwnerId(ownerId: string): string {
  const id = ownerId.trim();
  if (!id) throw new Error(OWNER_ID_REQUIRED);
  return id;
}

export async function listMemoryBankMounts(
  filter: { ownerType?: MemoryOwnerType; ownerId?: string; packId?: string } = {},
): Promise<MemoryMount[]> {
  const db = await getAppDb();
  return db.select<MemoryMount & Record<string, unknown>>(
    `SELECT owner_type, owner_id, pack_id, created_at FROM memory_mounts
     WHERE ($1 IS NULL OR owner_type = $1) AND ($2 IS NULL OR owner_id = $2) AND ($3 IS NULL OR pack_id = $3)
     ORDER BY created_at, owner_type, owner_id, pack_id`,
    [filter.ownerType ?? null, filter.ownerId ?? null, filter.packId ?? null],
  );
}

/** Mounts the pack on an existing owner; a mount that is there already stays as it was. */
export async function attachPackToOwner(
  ownerType: MemoryOwnerType,
  ownerId: string,
  packId: string,
): Promise<MemoryMount[]> {
  const id = requireOwnerId(ownerId);
  if (!(await ownerExists(ownerType, id))) throw new Error(`${ownerNoun(ownerType)} ${id} was not found.`);
  const pack = await getMemoryPackById(packId);
  if (!pack) throw new Error(PACK_NOT_FOUND);
  if (pack.archived) throw new Error(RESTORE_BEFORE_ATTACH);
  const db = await getAppDb();
  await db.execute(
    `INSERT INTO memory_mounts (owner_type, owner_id, pack_id, created_at) VALUES ($1, $2, $3, ${SQL_NOW})
     ON CONFLICT (owner_type, owner_id, pack_id) DO NOTHING`,
    [ownerType, id, packId],
  );
  return listMemoryBankMounts({ ownerType, ownerId: id });
}

export async function detachPackFromOwner(
  ownerType: MemoryOwnerType,
  ownerId: string,
  packId: string,
): Promise<MemoryMount[]> {
  const id = requireOwnerId(ownerId);
  const db = await getAppDb();
  await db.execute('DELETE FROM memory_mounts WHERE owner_type = $1 AND owner_id = $2 AND pack_id = $3', [
    ownerType,
    id,
    packId,
  ]);
  return listMemoryBankMounts({ ownerType, ownerId: id });
}

/** The packs mounted on the owner, in mount order. */
export async function listOwnerMountedPacks(ownerType: MemoryOwnerType, ownerId: string): Promise<MemoryPack[]> {
  const packs: MemoryPack[] = [];
  for (const mount of await listMemoryBankMounts({ ownerType, ownerId: requireOwnerId(ownerId) })) {
    const pack = await getMemoryPackById(mount.pack_id);
    if (pack) packs.push(pack);
  }
  return packs;
}
