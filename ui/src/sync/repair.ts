// Relationship repair of a whole data set: rows whose parent is not in the set are dropped or
// lose the reference, until nothing changes.
import { logger } from '../lib/logger';
import type { SyncChange } from './changes';

type Action = 'drop' | 'set-null';
type Rule = [child: string, column: string, parent: string, action: Action];

const RULES: Rule[] = [
  ['messages', 'conversation_id', 'conversations', 'drop'],
  ['permissions', 'conversation_id', 'conversations', 'drop'],
  ['sender_group_members', 'group_id', 'sender_groups', 'drop'],
  ['provider_custom_models', 'provider_id', 'providers', 'drop'],
  ['bot_bindings', 'bot_id', 'bots', 'drop'],
  ['bot_bindings', 'channel_preset_id', 'channel_presets', 'set-null'],
  ['bot_binding_sender_groups', 'binding_id', 'bot_bindings', 'drop'],
  ['bot_binding_sender_groups', 'sender_group_id', 'sender_groups', 'drop'],
  ['sessions', 'bot_id', 'bots', 'set-null'],
  ['conversations', 'session_id', 'sessions', 'set-null'],
  ['conversations', 'folder_id', 'chat_folders', 'set-null'],
  ['shortcuts', 'bot_id', 'bots', 'drop'],
  ['playbooks', 'source_conversation_id', 'conversations', 'set-null'],
  ['playbooks', 'source_session_id', 'sessions', 'set-null'],
  ['playbook_teach_sessions', 'conversation_id', 'conversations', 'set-null'],
  ['playbook_teach_sessions', 'source_session_id', 'sessions', 'set-null'],
  ['playbook_teach_sessions', 'saved_playbook_id', 'playbooks', 'set-null'],
  ['playbook_teach_evidence', 'teach_session_id', 'playbook_teach_sessions', 'drop'],
  ['playbook_schedules', 'playbook_id', 'playbooks', 'drop'],
  ['scheduled_job_destinations', 'job_id', 'scheduled_jobs', 'drop'],
  ['memory_packs', 'source_conversation_id', 'conversations', 'set-null'],
  ['memory_pack_revisions', 'pack_id', 'memory_packs', 'drop'],
  ['memory_pack_revisions', 'source_conversation_id', 'conversations', 'set-null'],
  ['memory_mounts', 'pack_id', 'memory_packs', 'drop'],
  ['channel_presets', 'channel_id', 'channels', 'drop'],
  ['channel_preset_sender_groups', 'preset_id', 'channel_presets', 'drop'],
  ['channel_preset_sender_groups', 'sender_group_id', 'sender_groups', 'drop'],
  ['playbook_refinement_candidates', 'playbook_id', 'playbooks', 'drop'],
  ['playbook_refinement_candidates', 'source_conversation_id', 'conversations', 'set-null'],
  ['playbook_refinement_candidates', 'source_session_id', 'sessions', 'set-null'],
  ['playbook_revisions', 'playbook_id', 'playbooks', 'drop'],
  ['playbook_revisions', 'source_candidate_id', 'playbook_refinement_candidates', 'set-null'],
  ['chat_folders', 'parent_id', 'chat_folders', 'set-null'],
  ['chat_folders', 'default_pack_id', 'memory_packs', 'set-null'],
  ['folder_memory_candidates', 'folder_id', 'chat_folders', 'drop'],
  ['folder_memory_candidates', 'source_conversation_id', 'conversations', 'set-null'],
];

const MOUNT_OWNERS: Record<string, string> = {
  bot: 'bots',
  conversation: 'conversations',
  folder: 'chat_folders',
  playbook: 'playbooks',
  scheduled_job: 'scheduled_jobs',
  working_style: 'assistant_working_styles',
};

const MAX_ROUNDS = RULES.length + 2;
const MOUNT_RULE = 'memory_mounts.owner_id';

export interface RepairResult {
  changes: SyncChange[];
  /** Repairs made, by rule ("child.column"). */
  repairs: Record<string, number>;
  repaired: boolean;
}

function idsByTable(changes: SyncChange[]): Map<string, Set<string>> {
  const ids = new Map<string, Set<string>>();
  for (const change of changes) {
    const id = change.row?.id;
    if (id === undefined || id === null) continue;
    let set = ids.get(change.table);
    if (!set) ids.set(change.table, (set = new Set()));
    set.add(String(id));
  }
  return ids;
}

function present(ids: Map<string, Set<string>>, table: string, value: unknown): boolean {
  return ids.get(table)?.has(String(value)) ?? false;
}

/** Keeps the upserts with a row and mends their references among themselves. */
export function repairRelationships(input: SyncChange[]): RepairResult {
  let changes = input.filter((change) => change.op === 'upsert' && change.row);
  const repairs: Record<string, number> = {};
  const count = (rule: string) => (repairs[rule] = (repairs[rule] ?? 0) + 1);
  for (let round = 0; round < MAX_ROUNDS; round++) {
    let changed = false;
    for (const [child, column, parent, action] of RULES) {
      const ids = idsByTable(changes);
      const next: SyncChange[] = [];
      for (const change of changes) {
        const value = change.row?.[column];
        if (change.table !== child || value === null || value === undefined || present(ids, parent, value)) {
          next.push(change);
          continue;
        }
        changed = true;
        count(`${child}.${column}`);
        if (action === 'set-null') next.push({ ...change, row: { ...change.row, [column]: null } });
      }
      changes = next;
    }
    const ids = idsByTable(changes);
    const before = changes.length;
    changes = changes.filter((change) => {
      if (change.table !== 'memory_mounts') return true;
      const owner = MOUNT_OWNERS[String(change.row?.owner_type)];
      if (!owner || present(ids, owner, change.row?.owner_id)) return true;
      count(MOUNT_RULE);
      return false;
    });
    if (changes.length !== before) changed = true;
    if (!changed) break;
  }
  const repaired = Object.keys(repairs).length > 0;
  if (repaired) logger.warn('cloud-sync', 'relationship_repairs', 'Repaired references of synced rows', { repairs });
  return { changes, repairs, repaired };
}
