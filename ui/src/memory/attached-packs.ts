// The memory packs a turn carries: those mounted on its working style, agent, folder line,
// conversation and the caller's further owners, each in the form of its current revision.
import { getAppDb } from '../data/app-db';

/** A memory pack already rendered for the prompt. */
export interface PromptMemoryPack {
  title: string;
  text: string;
}

export const MEMORY_OWNER_TYPES = ['conversation', 'folder', 'bot', 'scheduled_job', 'playbook', 'working_style'] as const;
export type MemoryOwnerType = (typeof MEMORY_OWNER_TYPES)[number];

export interface MemoryOwner {
  ownerType: MemoryOwnerType;
  ownerId: string;
}

export interface MemoryConversation {
  id: string;
  botId: string | null;
  folderId: string | null;
}

type Item = Record<string, unknown>;

const ITEM_LIMIT = 6;
const items = (value: unknown): Item[] =>
  Array.isArray(value) ? value.filter((item): item is Item => typeof item === 'object' && item !== null) : [];
const str = (value: unknown) => (typeof value === 'string' ? value : '');

/** A mounted pack as a turn knows it: its current facts, constraints, decisions and open work. */
export interface MemoryPackForm {
  id: string;
  title: string;
  summary: string;
  tags: string[];
  facts: string[];
  constraints: string[];
  decisions: string[];
  openTasks: string[];
  artifacts: string[];
}

/** The form of a pack together with the text the system prompt shows for it. */
export type AttachedMemoryPack = MemoryPackForm & PromptMemoryPack;

/** A pack's prompt form; one whose summary could not be made is known by its facts, those still
 * waiting to be confirmed as well. */
export function memoryPackForm(id: string, title: string, state: Item): MemoryPackForm {
  const summary = str(state.durable_summary).trim();
  const statuses = summary ? ['current'] : ['current', 'candidate'];
  const keyed = (value: unknown) =>
    items(value)
      .filter((item) => statuses.includes(str(item.status)))
      .slice(0, ITEM_LIMIT)
      .map((item) => `${str(item.key)}: ${str(item.value)}`);
  const titled = (value: unknown, statuses: string[]) =>
    items(value)
      .filter((item) => statuses.includes(str(item.status)))
      .slice(0, ITEM_LIMIT)
      .map((item) => `${str(item.title)} (${str(item.status)})`);
  return {
    id,
    title,
    summary,
    tags: Array.isArray(state.tags) ? state.tags.filter((tag): tag is string => typeof tag === 'string') : [],
    facts: keyed(state.facts),
    constraints: keyed(state.constraints),
    decisions: keyed(state.decisions),
    openTasks: titled(state.open_tasks, ['open', 'in_progress']),
    artifacts: titled(state.artifacts, ['current', 'draft']),
  };
}

/** The pack as the prompt shows it; without a summary its items stand alone. */
export function renderMemoryPack(form: MemoryPackForm): string {
  const lines = form.summary ? [form.title, `Summary: ${form.summary}`] : [form.title];
  const sections: [string, string[]][] = [
    ['Facts:', form.facts],
    ['Constraints:', form.constraints],
    ['Decisions:', form.decisions],
    ['Open Tasks:', form.openTasks],
    ['Artifacts:', form.artifacts],
  ];
  for (const [heading, entries] of sections) {
    if (entries.length) lines.push(heading, ...entries.map((entry) => `- ${entry}`));
  }
  lines.push(`Tags: ${form.tags.join(', ')}`);
  return lines.join('\n');
}

/** The pack's form without its prompt text, as tools and the reconcile prompt hand it on. */
export function packFormOf({ text: _text, ...form }: AttachedMemoryPack): MemoryPackForm {
  return form;
}

/** Root first, down to the conversation's own folder. */
async function folderLine(folderId: string | null): Promise<string[]> {
  if (!folderId) return [];
  const db = await getAppDb();
  const rows = await db.select<{ id: string }>(
    `WITH RECURSIVE line(id, parent_id, depth) AS (
       SELECT id, parent_id, 0 FROM chat_folders WHERE id = $1
       UNION ALL SELECT f.id, f.parent_id, line.depth + 1 FROM chat_folders f JOIN line ON f.id = line.parent_id
       WHERE line.depth < 64)
     SELECT id FROM line ORDER BY depth DESC`,
    [folderId],
  );
  return rows.map((row) => row.id);
}

/** The owners whose packs a turn of the conversation carries, in prompt order. */
export async function turnMemoryOwners(
  conversation: MemoryConversation,
  workingStyleId: string | null,
  additional: readonly MemoryOwner[] = [],
): Promise<MemoryOwner[]> {
  const owners: MemoryOwner[] = [];
  if (workingStyleId) owners.push({ ownerType: 'working_style', ownerId: workingStyleId });
  if (conversation.botId) owners.push({ ownerType: 'bot', ownerId: conversation.botId });
  for (const folder of await folderLine(conversation.folderId)) owners.push({ ownerType: 'folder', ownerId: folder });
  owners.push({ ownerType: 'conversation', ownerId: conversation.id }, ...additional);
  return owners;
}

/** The packs mounted on the owners, archived ones and repeats left out, with a current revision. */
export async function loadAttachedMemoryPacks(owners: readonly MemoryOwner[]): Promise<AttachedMemoryPack[]> {
  if (!owners.length) return [];
  const db = await getAppDb();
  const values = owners.map((_, index) => `(${index}, $${2 * index + 1}, $${2 * index + 2})`).join(', ');
  const rows = await db.select<{ id: string; title: string; state_json: string }>(
    `WITH owners(place, owner_type, owner_id) AS (VALUES ${values})
     SELECT p.id, p.title, r.state_json FROM owners o
     JOIN memory_mounts m ON m.owner_type = o.owner_type AND m.owner_id = o.owner_id
     JOIN memory_packs p ON p.id = m.pack_id
     JOIN memory_pack_revisions r ON r.id = p.current_revision_id
     WHERE p.archived = 0
     ORDER BY o.place, m.created_at, m.pack_id`,
    owners.flatMap((owner) => [owner.ownerType, owner.ownerId]),
  );
  const seen = new Set<string>();
  const packs: AttachedMemoryPack[] = [];
  for (const row of rows) {
    if (seen.has(row.id)) continue;
    seen.add(row.id);
    let state: Item = {};
    try {
      const parsed: unknown = JSON.parse(row.state_json);
      if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) state = parsed as Item;
    } catch {
      // An unreadable revision shows as an empty pack.
    }
    const form = memoryPackForm(row.id, row.title, state);
    packs.push({ ...form, text: renderMemoryPack(form) });
  }
  return packs;
}

/** The answer's record of the packs it carried; null without packs. */
export function memoryContextOf(packs: readonly PromptMemoryPack[]): { packCount: number; packTitles: string[] } | null {
  return packs.length ? { packCount: packs.length, packTitles: packs.slice(0, ITEM_LIMIT).map((pack) => pack.title) } : null;
}
