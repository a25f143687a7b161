// Gathering Davir's facts from the interface's database and the backend; a source that fails to
// load counts as empty.
import { listConversations, type Conversation } from '../data/conversations';
import { savedTaskForcePresets } from '../mission-control';
import type { SqlRunner } from '../data/sql-session';
import { invokeOptional } from '../lib/optional-command';
import type { ProviderConfig } from '../models/providers/provider-types';
import { listInstalledSkills } from '../skills';
import {
  asObject,
  listRecentScheduledJobDispatches,
  listScheduledJobs,
  parseObject,
  text,
} from '../tasks';
import '../tasks';
import type {
  CandidateFact,
  ConversationFact,
  DavirFacts,
  DispatchFact,
  PlaybookFact,
  RefinementFact,
  SearchFreshnessFact,
  WorkflowAsset,
} from './facts-types';
import { firstCodePoints } from '../lib/code-points';

const BATCH = 400;
const RECENT_DISPATCHES = 40;

const orEmpty = async <T>(load: () => Promise<T[]>): Promise<T[]> => load().catch(() => []);

/** Runs `read` on the ids 400 at a time, with the placeholders of each batch. */
async function inBatches(ids: readonly string[], read: (placeholders: string, batch: string[]) => Promise<void>) {
  for (let start = 0; start < ids.length; start += BATCH) {
    const batch = ids.slice(start, start + BATCH);
    await read(batch.map((_, index) => `$${index + 1}`).join(', '), batch);
  }
}

interface Dated {
  at: string;
  text: string;
}

/** The newest summary among the working brief, the compaction history and the context summary. */
function newestSummary(candidates: Dated[]): string {
  let best: Dated | null = null;
  for (const candidate of candidates) {
    if (candidate.text && (!best || candidate.at >= best.at)) best = candidate;
  }
  return best?.text ?? '';
}

async function conversationFacts(db: SqlRunner): Promise<ConversationFact[]> {
  const conversations = await listConversations();
  const ids = conversations.map((chat) => chat.id);
  const latest = new Map<string, string>();
  const summaries = new Map<string, Dated[]>();
  const add = (id: string, dated: Dated) => summaries.set(id, [...(summaries.get(id) ?? []), dated]);
  await inBatches(ids, async (placeholders, batch) => {
    const messages = await db.select<{ conversation_id: string; content: string }>(
      `SELECT m.conversation_id, m.content FROM messages m
       WHERE m.conversation_id IN (${placeholders}) AND m.sequence = (
         SELECT MAX(n.sequence) FROM messages n WHERE n.conversation_id = m.conversation_id)`,
      batch,
    );
    messages.forEach((row) => latest.set(row.conversation_id, text(row.content)));
    const briefs = await db.select<{ conversation_id: string; state_json: string; updated_at: string }>(
      `SELECT conversation_id, state_json, updated_at FROM working_briefs WHERE conversation_id IN (${placeholders})`,
      batch,
    );
    briefs.forEach((row) => add(row.conversation_id, { at: row.updated_at, text: text(parseObject(row.state_json).summary) }));
    const sessions = await db.select<{ conversation_id: string; state_json: string; updated_at: string }>(
      `SELECT c.id AS conversation_id, s.state_json, s.updated_at FROM conversations c
       JOIN sessions s ON s.id = c.session_id WHERE c.id IN (${placeholders})`,
      batch,
    );
    for (const row of sessions) {
      const state = parseObject(row.state_json);
      const history = Array.isArray(state.compactionHistory) ? state.compactionHistory : [];
      for (const entry of history) {
        const item = asObject(entry);
        add(row.conversation_id, { at: text(item.createdAt), text: text(item.summary) });
      }
      add(row.conversation_id, { at: row.updated_at, text: text(state.contextSummary) });
    }
  });
  return conversations.map((chat: Conversation) => ({
    id: chat.id,
    title: chat.title,
    folderId: chat.folderId,
    pinnedAt: chat.pinnedAt,
    createdAt: chat.createdAt,
    updatedAt: chat.updatedAt,
    messageCount: chat.messageCount,
    latestMessage: latest.get(chat.id) ?? '',
    latestSummary: newestSummary(summaries.get(chat.id) ?? []),
  }));
}

async function playbookFacts(db: SqlRunner): Promise<PlaybookFact[]> {
  const rows = await db.select<{
    id: string;
    name: string;
    description: string;
    body_markdown: string;
    last_run_at: string | null;
    auto_refine_enabled: number;
  }>('SELECT id, name, description, body_markdown, last_run_at, auto_refine_enabled FROM playbooks ORDER BY updated_at DESC');
  return rows.map((row) => ({
    id: row.id,
    name: row.name,
    description: row.description,
    body: row.body_markdown,
    lastRunAt: row.last_run_at,
    autoRefineEnabled: row.auto_refine_enabled === 1,
  }));
}

async function refinementFacts(db: SqlRunner): Promise<RefinementFact[]> {
  const rows = await db.select<{ id: string; playbook_id: string; name: string | null; change_summary: string; created_at: string }>(
    `SELECT r.id, r.playbook_id, p.name, r.change_summary, r.created_at FROM playbook_refinement_candidates r
     LEFT JOIN playbooks p ON p.id = r.playbook_id WHERE r.status = 'pending' ORDER BY r.created_at DESC`,
  );
  return rows.map((row) => ({
    id: row.id,
    playbookId: row.playbook_id,
    playbookName: text(row.name) || 'Playbook',
    summary: text(row.change_summary) || 'Review the suggested Playbook update.',
    createdAt: row.created_at,
  }));
}

async function candidateFacts(db: SqlRunner): Promise<CandidateFact[]> {
  const rows = await db.select<{
    id: string;
    folder_name: string;
    value: string;
    source_conversation_id: string | null;
    source_title: string | null;
    created_at: string;
  }>(
    `SELECT f.id, d.name AS folder_name, f.value, f.source_conversation_id, c.title AS source_title, f.created_at
     FROM folder_memory_candidates f JOIN chat_folders d ON d.id = f.folder_id
     LEFT JOIN conversations c ON c.id = f.source_conversation_id
     WHERE f.status = 'pending' ORDER BY f.created_at DESC, f.id`,
  );
  return rows.map((row) => ({
    id: row.id,
    folderName: row.folder_name,
    value: row.value,
    sourceConversationId: row.source_conversation_id,
    sourceTitle: row.source_title,
    createdAt: row.created_at,
  }));
}

async function dispatchFacts(providers: readonly ProviderConfig[]): Promise<DispatchFact[]> {
  const known = new Set(providers.map((provider) => provider.id));
  const runs = await listRecentScheduledJobDispatches({ limit: RECENT_DISPATCHES });
  return runs.map((run) => {
    const providerId = text(parseObject(run.payload_json).providerId);
    return {
      id: run.id,
      jobId: run.job_id,
      label: run.label,
      status: run.status,
      scheduledFor: run.scheduled_for,
      completedAt: run.completed_at,
      error: run.error,
      failureKind: run.status === 'failed' && providerId && !known.has(providerId) ? 'provider_unavailable' : null,
    };
  });
}

async function searchFact(): Promise<SearchFreshnessFact | null> {
  try {
    return (await invokeOptional('semantic_history_search_freshness')) ?? null;
  } catch {
    return null;
  }
}

const excerpt = (description: string, body: string) => text(description) || firstCodePoints(body, 240);

/** The Task Force presets, as Mission Control offers them to helpers. */
function taskForceAssets(): WorkflowAsset[] {
  try {
    return savedTaskForcePresets().map((preset) => ({
      kind: 'task_force_item',
      id: preset.id,
      name: preset.name,
      text: text(preset.summary) || text(preset.role),
    }));
  } catch {
    return [];
  }
}

async function assetFacts(db: SqlRunner, playbooks: readonly PlaybookFact[], workspacePath: string | null): Promise<WorkflowAsset[]> {
  const [skills, agents, jobs] = await Promise.all([
    orEmpty(() => listInstalledSkills(workspacePath)),
    orEmpty(() => db.select<{ id: string; name: string | null; custom_instructions: string | null; workspace_path: string | null }>(
      'SELECT id, name, custom_instructions, workspace_path FROM bots',
    )),
    orEmpty(() => listScheduledJobs()),
  ]);
  return [
    ...skills.map((skill): WorkflowAsset => ({ kind: 'skill', id: skill.dirPath, name: skill.name, text: excerpt(skill.description, '') })),
    ...taskForceAssets(),
    ...agents.map((agent): WorkflowAsset => ({
      kind: 'agent',
      id: agent.id,
      name: text(agent.name) || agent.id,
      text: text(agent.custom_instructions) || text(agent.workspace_path),
    })),
    ...playbooks.map((playbook): WorkflowAsset => ({
      kind: 'playbook',
      id: playbook.id,
      name: playbook.name,
      text: excerpt(playbook.description, playbook.body),
    })),
    ...jobs.map((job): WorkflowAsset => ({ kind: 'scheduled_task', id: job.id, name: job.label, text: text(job.last_error) })),
  ];
}

export async function gatherFacts(
  db: SqlRunner,
  providers: readonly ProviderConfig[],
  workspacePath: string | null,
): Promise<DavirFacts> {
  const [conversations, playbooks, refinements, jobs, dispatches, candidates, search] = await Promise.all([
    conversationFacts(db),
    orEmpty(() => playbookFacts(db)),
    orEmpty(() => refinementFacts(db)),
    listScheduledJobs(),
    dispatchFacts(providers),
    orEmpty(() => candidateFacts(db)),
    searchFact(),
  ]);
  return {
    conversations,
    playbooks,
    refinements,
    jobs: jobs.map((job) => ({ id: job.id, label: job.label, jobKind: job.job_kind, enabled: job.enabled, lastError: job.last_error })),
    dispatches,
    candidates,
    search,
    assets: await assetFacts(db, playbooks, workspacePath),
  };
}
