// The one-shot task `memory_pack_revision`: a working brief and the pack's latest revision in,
// the pack's next durable state out.
import { runJsonModelTask } from '../models/tasks/json-task';
import type { ModelTaskDeps, TaskModel } from '../models/tasks/task-deps';
import type { WorkingBriefState } from './brief-state';
import { normaliseMemoryPackState, type MemoryPackState } from './pack-state';
import { MEMORY_ASSIGNMENT_ID, MEMORY_SHAPE_RULES } from './reconcile-task';

export const MEMORY_PACK_REVISION_TASK = 'memory_pack_revision';

export const MEMORY_PACK_REVISION_SYSTEM_PROMPT = [
  'You turn a live working brief into durable saved memory.',
  'Return JSON only.',
  'Never copy transcript turns into durable memory.',
  'Prefer current truth, mark superseded information clearly, and keep only reusable durable state.',
  ...MEMORY_SHAPE_RULES,
].join('\n');

const SKELETON = {
  durable_summary: '',
  facts: [],
  constraints: [],
  decisions: [],
  open_tasks: [],
  artifacts: [],
  tags: [],
  evidence_refs: [],
};

export interface PackRevisionInput {
  packTitle: string;
  brief: WorkingBriefState;
  current: MemoryPackState | null;
}

export function memoryPackRevisionPrompt(input: PackRevisionInput): string {
  const parts = [
    `Create the next durable memory revision for "${input.packTitle}".`,
    '',
    'Current Working Brief:',
    JSON.stringify(input.brief, null, 2),
  ];
  if (input.current) parts.push('', 'Existing latest durable revision:', JSON.stringify(input.current, null, 2));
  parts.push('', 'Return a JSON object with exactly these top-level keys:', JSON.stringify(SKELETON, null, 2));
  return parts.join('\n');
}

/** Runs the task; an answer without a JSON object or with transcript text throws. */
export async function runMemoryPackRevision(
  input: PackRevisionInput,
  model: TaskModel & { conversationId: string },
  deps: ModelTaskDeps,
): Promise<MemoryPackState> {
  const answer = await runJsonModelTask(
    {
      ...model,
      task: MEMORY_PACK_REVISION_TASK,
      assignmentId: MEMORY_ASSIGNMENT_ID,
      systemPrompt: MEMORY_PACK_REVISION_SYSTEM_PROMPT,
      userPrompt: memoryPackRevisionPrompt(input),
    },
    deps,
  );
  return normaliseMemoryPackState(answer);
}
