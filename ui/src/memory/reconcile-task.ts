// The one-shot task `memory_reconcile`: the current brief and the recent turns in, the next
// distilled state out.
import { runJsonModelTask } from '../models/tasks/json-task';
import type { ModelTaskDeps, TaskModel } from '../models/tasks/task-deps';
import { normaliseWorkingBriefState, type WorkingBriefState } from './brief-state';
import type { LegacySeed } from './working-briefs';
import { firstCodePoints } from '../lib/code-points';

export const MEMORY_RECONCILE_TASK = 'memory_reconcile';
export const MEMORY_ASSIGNMENT_ID = 'memory';

const q = (values: string) => values.split(' | ').map((value) => `"${value}"`).join(' | ');

export const MEMORY_SHAPE_RULES: readonly string[] = [
  'Structured memory arrays must contain objects, never strings.',
  `Use this shape for facts, constraints, and decisions: {"key": string, "value": string, "status": ${q('current | candidate | superseded | resolved | archived')}, "note"?: string | null}.`,
  `Use this shape for open_tasks: {"title": string, "status": ${q('open | in_progress | resolved | superseded | archived')}, "detail"?: string | null}.`,
  `Use this shape for open_questions: {"title": string, "status": ${q('open | resolved | archived')}, "detail"?: string | null}.`,
  `Use this shape for artifacts: {"title": string, "status": ${q('draft | current | superseded | archived')}, "detail"?: string | null}.`,
  'Content labeled Decision: belongs in decisions. Content labeled Open task: belongs in open_tasks.',
  'Do not put reusable facts, constraints, decisions, or tasks only in the summary. If the summary mentions one, include the matching structured item too.',
];

export const MEMORY_RECONCILE_SYSTEM_PROMPT = [
  'You reconcile live working state for an ongoing software conversation.',
  'Return JSON only. Do not wrap it in prose.',
  'Never copy transcript turns into the brief.',
  'Use distilled state only. Preserve the separation between summary, facts, constraints, decisions, open tasks, open questions, artifacts, changes_since_last_revision, and evidence_refs.',
  'When a user explicitly says something is durable, accepted, adopted, a rule, or something the folder should remember, capture the individual reusable items in facts, constraints, or decisions instead of only summarizing them.',
  'Rules with should/must/only/never belong in constraints. Settled choices and adopted policies belong in decisions.',
  ...MEMORY_SHAPE_RULES,
  'Evidence refs must only use the message ids that appear in the provided recent turns.',
  'If a recent turn is marked kept_for_memory, treat it as strong evidence that should be considered carefully.',
  'Attached memory packs and temporary retrieved context are background only. Do not add them as new state unless the recent turns explicitly adopt, revise, or act on that information.',
].join('\n');

/** A recent message as the model sees it. */
export interface RecentTurn {
  kept_for_memory: boolean;
  message_id: string;
  sequence: number;
  role: string;
  created_at: string;
  excerpt: string;
  tool_calls: boolean;
}

const EXCERPT_LIMIT = 220;

export function turnExcerpt(content: string): string {
  const text = content.replace(/\s+/g, ' ').trim();
  return firstCodePoints(text, EXCERPT_LIMIT) === text
    ? text
    : `${firstCodePoints(text, EXCERPT_LIMIT - 3)}...`;
}

export interface ReconcileInput {
  state: WorkingBriefState;
  turns: readonly RecentTurn[];
  compactionSummary: string | null;
  attachedPacks: readonly unknown[];
  legacySeed: LegacySeed | null;
}

const SKELETON = {
  summary: '',
  facts: [],
  constraints: [],
  decisions: [],
  open_tasks: [],
  open_questions: [],
  artifacts: [],
  changes_since_last_revision: [],
  evidence_refs: [],
};

export function memoryReconcilePrompt(input: ReconcileInput): string {
  const parts = [
    'Reconcile the working brief using the current brief and recent conversation updates.',
    '',
    'Current Working Brief:',
    JSON.stringify(input.state, null, 2),
  ];
  const section = (heading: string, body: string) => parts.push('', heading, body);
  if (input.legacySeed) section('Legacy seed:', JSON.stringify(input.legacySeed, null, 2));
  if (input.compactionSummary) section('Conversation compaction summary:', input.compactionSummary);
  if (input.attachedPacks.length) section('Attached Memory Packs:', JSON.stringify(input.attachedPacks, null, 2));
  section('Recent turns:', JSON.stringify(input.turns, null, 2));
  parts.push('', 'Return a JSON object with exactly these top-level keys:', JSON.stringify(SKELETON, null, 2));
  return parts.join('\n');
}

/** Runs the task; an answer without a JSON object or with transcript text throws. */
export async function runMemoryReconcile(
  input: ReconcileInput,
  model: TaskModel & { conversationId: string },
  deps: ModelTaskDeps,
): Promise<WorkingBriefState> {
  const answer = await runJsonModelTask(
    {
      ...model,
      task: MEMORY_RECONCILE_TASK,
      assignmentId: MEMORY_ASSIGNMENT_ID,
      systemPrompt: MEMORY_RECONCILE_SYSTEM_PROMPT,
      userPrompt: memoryReconcilePrompt(input),
    },
    deps,
  );
  return normaliseWorkingBriefState(answer);
}
