// The owners a pack can be mounted on, named as the Memory Bank shows them.
import { botDisplayName } from '../data/agent-display-name';
import { getAppDb } from '../data/app-db';
import type { MemoryOwnerType } from './attached-packs';
import { listMountableAgents, type MemoryMount } from './memory-mounts';

export interface MountOwner {
  ownerType: MemoryOwnerType;
  ownerId: string;
  label: string;
}

/** The kinds the screen offers, with their names; playbooks join once they have a screen. */
export const MOUNTABLE_KINDS: readonly { ownerType: MemoryOwnerType; noun: string }[] = [
  { ownerType: 'conversation', noun: 'Conversation' },
  { ownerType: 'folder', noun: 'Chat folder' },
  { ownerType: 'bot', noun: 'Agent' },
  { ownerType: 'scheduled_job', noun: 'Scheduled job' },
  { ownerType: 'working_style', noun: 'Working style' },
];

// Where the rows of each stored kind are and which column names them.
const OWNER_ROWS: Partial<Record<MemoryOwnerType, string>> = {
  conversation: "SELECT id, COALESCE(NULLIF(title, ''), id) AS label FROM conversations ORDER BY updated_at DESC",
  folder: 'SELECT id, name AS label FROM chat_folders ORDER BY lower(name)',
  scheduled_job: 'SELECT id, label FROM scheduled_jobs ORDER BY lower(label)',
  playbook: 'SELECT id, name AS label FROM playbooks ORDER BY lower(name)',
  working_style: 'SELECT id, name AS label FROM assistant_working_styles ORDER BY lower(name)',
};

/** Every owner of the kind, named. */
export async function listMountOwners(ownerType: MemoryOwnerType): Promise<MountOwner[]> {
  const db = await getAppDb();
  if (ownerType === 'bot') {
    // An agent goes by the name saved with it, as on the agents screen.
    const [bots, saved] = await Promise.all([
      listMountableAgents(),
      db.select<{ id: string; name: string | null }>('SELECT id, name FROM bots'),
    ]);
    const names = Object.fromEntries(saved.flatMap((row) => (row.name ? [[row.id, row.name]] : [])));
    return bots.map((bot) => ({ ownerType, ownerId: bot.id, label: botDisplayName(bot, names, bot.id) }));
  }
  const rows = await db.select<{ id: string; label: string }>(OWNER_ROWS[ownerType]!);
  return rows.map((row) => ({ ownerType, ownerId: row.id, label: row.label }));
}

const nounOf = (ownerType: MemoryOwnerType) =>
  MOUNTABLE_KINDS.find((kind) => kind.ownerType === ownerType)?.noun ?? 'Playbook';

/** The mounts with their owners' names; an owner that cannot be listed shows its id. */
export async function namedMounts(mounts: readonly MemoryMount[]): Promise<(MountOwner & { noun: string })[]> {
  const kinds = [...new Set(mounts.map((mount) => mount.owner_type))];
  const labels = new Map<string, string>();
  for (const kind of kinds) {
    const owners = await listMountOwners(kind).catch(() => []);
    for (const owner of owners) labels.set(`${kind}:${owner.ownerId}`, owner.label);
  }
  return mounts.map((mount) => ({
    ownerType: mount.owner_type,
    ownerId: mount.owner_id,
    label: labels.get(`${mount.owner_type}:${mount.owner_id}`) ?? mount.owner_id,
    noun: nounOf(mount.owner_type),
  }));
}
