// The one-shot task `playbook_synthesis`: a playbook drafted from taught messages, over a
// heuristic draft that stands whenever the model's answer cannot be used.
import { errorMessage } from '../lib/backend';
import { extractTaggedJson } from '../models/tasks/json-answers';
import type { ModelTaskDeps, TaskModel } from '../models/tasks/task-deps';
import { generatePlaybookBody, normalisePlaybookManifest, type PlaybookManifest } from './playbook-manifest';
import type { PlaybookDraftContent } from './playbook-snapshot';
import { jsonOnlySystemPrompt, runPlaybookTask } from './playbook-task';
import { cutText, teachEvidencePacket, type EvidenceMessage, type TeachContext } from './teach-evidence';

export const PLAYBOOK_SYNTHESIS_TASK = 'playbook_synthesis';
export const SYNTHESIS_TAG = 'playbook_json';
export const NO_SYNTHESIS_JSON = 'No JSON object found in synthesis output.';
export const PLAYBOOK_DESIGNER_ROLE = 'You are designing a first-party Playbook for Vesk Tarn.';

export const SYNTHESIS_SYSTEM_PROMPT = jsonOnlySystemPrompt(PLAYBOOK_DESIGNER_ROLE, SYNTHESIS_TAG);

/** The inputs, checkpoints and workflow of a playbook, as the model is asked to write them. */
export const PLAYBOOK_WORKFLOW_SHAPE = {
  inputs: [
    {
      key: 'snake_case_key',
      label: 'string',
      type: 'string | path | secret',
      required: true,
      description: 'string',
      placeholder: 'string',
      defaultValue: 'string',
    },
  ],
  approvals: ['string'],
  guardrails: ['string'],
  steps: [{ title: 'string', detail: 'string' }],
  successCriteria: ['string'],
};

/** The JSON shape a drafted playbook is asked in. */
export const PLAYBOOK_JSON_SHAPE = JSON.stringify(
  {
    name: 'string',
    description: 'string',
    intentSummary: 'string',
    whenToUse: 'string',
    ...PLAYBOOK_WORKFLOW_SHAPE,
    examples: ['string'],
    bodyMarkdown: 'string',
  },
  null,
  2,
);

export function synthesisPrompt(evidencePacket: string): string {
  return [
    'Synthesize a private Vesk Tarn playbook from the taught session evidence below.',
    'Return only JSON wrapped in <playbook_json> tags.',
    'Required JSON shape:',
    PLAYBOOK_JSON_SHAPE,
    'Rules:',
    '- Infer reusable inputs instead of copying literal values whenever possible.',
    '- Never echo raw secrets, access tokens, or API keys. Convert them into secret inputs.',
    '- Keep the playbook private, operational, and internal. Do not mention skills or exportability.',
    '- Keep approvals for destructive, external, irreversible, or secret-changing actions.',
    '- Keep the workflow concise and reusable.',
    '',
    evidencePacket,
  ].join('\n');
}

/** The object inside `<tag>` tags, a json block or braces; `missing` when there is none. */
export function readTaggedAnswer(text: string, tag: string, missing: string): Record<string, unknown> {
  try {
    return extractTaggedJson(text, tag);
  } catch (error) {
    throw error instanceof SyntaxError ? error : new Error(missing);
  }
}

/** The workflow of a drafted playbook that shows no steps of its own. */
export const DEFAULT_STEPS = [
  { title: 'Review the request', detail: 'Confirm the goal, constraints, and the current workspace context.' },
  { title: 'Execute the workflow', detail: 'Repeat the successful sequence from the taught session using the provided inputs.' },
] as const;

export const capitalise = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

function heuristicName(firstUserText: string): string {
  const words = firstUserText
    .replace(/[^\w\s-]/g, '')
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 6);
  return words.length > 0 ? words.map(capitalise).join(' ') : 'Saved Playbook';
}

function heuristicSteps(messages: readonly EvidenceMessage[]) {
  const tools = [...new Set(messages.flatMap((message) => message.toolCalls.map((call) => call.name)))];
  if (tools.length === 0) return [...DEFAULT_STEPS];
  return tools.slice(0, 6).map((tool) => ({
    title: capitalise(tool.replace(/_/g, ' ')),
    detail: `Repeat the ${tool} step with the current inputs and keep approvals in place.`,
  }));
}

/** The draft a teach session gets when the model gives nothing usable. */
export function heuristicDraft(
  messages: readonly EvidenceMessage[],
  workspacePath: string | null,
): PlaybookDraftContent {
  const firstUser = messages.find((message) => message.role === 'user')?.content.trim() ?? '';
  const name = heuristicName(firstUser);
  const description = firstUser
    ? cutText(firstUser, 180)
    : 'A private playbook learned from a taught Vesk Tarn session.';
  const manifest = normalisePlaybookManifest({
    intentSummary: 'Repeat the taught workflow safely inside Vesk Tarn.',
    whenToUse:
      'Use this playbook when you want Vesk Tarn to repeat the captured workflow with the same guardrails.',
    inputs: workspacePath
      ? [
          {
            key: 'workspace_path',
            label: 'Workspace Path',
            type: 'path',
            required: true,
            description: 'Project folder or workspace this playbook should operate on.',
            placeholder: workspacePath,
            defaultValue: workspacePath,
          },
        ]
      : [],
    approvals: ['Pause for any destructive, external, or irreversible action.'],
    guardrails: [
      'Keep existing approval checkpoints in place.',
      'Ask before using new secrets or changing production-facing settings.',
    ],
    steps: heuristicSteps(messages),
    successCriteria: [
      'The workflow completes without skipping required approvals.',
      'The final state matches the successful taught session.',
    ],
    examples: [],
  });
  return {
    name,
    description,
    manifest,
    bodyMarkdown: generatePlaybookBody(name, description, manifest),
    sourceConversationId: null,
    sourceSessionId: null,
  };
}

const MANIFEST_FIELDS = [
  'intentSummary',
  'whenToUse',
  'inputs',
  'approvals',
  'guardrails',
  'steps',
  'successCriteria',
  'examples',
] as const;

function present(value: unknown): boolean {
  if (typeof value === 'string') return value.trim() !== '';
  if (Array.isArray(value)) return value.length > 0;
  return false;
}

const presentText = (value: unknown): string | null =>
  typeof value === 'string' && value.trim() ? value.trim() : null;

/** The answer's fields over `base`: a missing or empty field keeps the base value. */
export function mergeDraftAnswer(base: PlaybookDraftContent, answer: Record<string, unknown>): PlaybookDraftContent {
  const name = presentText(answer.name) ?? base.name;
  const description = presentText(answer.description) ?? base.description;
  const normalized = normalisePlaybookManifest(answer);
  const pick = <K extends (typeof MANIFEST_FIELDS)[number]>(field: K): PlaybookManifest[K] =>
    present(answer[field]) && present(normalized[field]) ? normalized[field] : base.manifest[field];
  const manifest: PlaybookManifest = {
    ...base.manifest,
    ...Object.fromEntries(MANIFEST_FIELDS.map((field) => [field, pick(field)])),
  };
  const bodyMarkdown =
    presentText(answer.bodyMarkdown) ??
    presentText(answer.executionPrompt) ??
    generatePlaybookBody(name, description, manifest);
  return { ...base, name, description, manifest, bodyMarkdown };
}

/** A drafted playbook and, when the heuristic draft had to stand, why. */
export interface SynthesisResult {
  draft: PlaybookDraftContent;
  fallbackReason: string | null;
}

/** Reads a synthesis answer over the heuristic draft. */
export function draftFromSynthesisAnswer(text: string, base: PlaybookDraftContent): SynthesisResult {
  try {
    const answer = readTaggedAnswer(text, SYNTHESIS_TAG, NO_SYNTHESIS_JSON);
    return { draft: mergeDraftAnswer(base, answer), fallbackReason: null };
  } catch (error) {
    return { draft: base, fallbackReason: errorMessage(error) };
  }
}

export interface SynthesisInput {
  context: TeachContext;
  messages: readonly EvidenceMessage[];
}

/** Runs the task; every failure, a model error too, leaves the heuristic draft. */
export async function synthesizePlaybookDraft(
  input: SynthesisInput,
  model: TaskModel & { conversationId?: string },
  deps: ModelTaskDeps,
): Promise<SynthesisResult> {
  const base = heuristicDraft(input.messages, input.context.workspacePath);
  let text: string;
  try {
    text = await runPlaybookTask(
      {
        ...model,
        task: PLAYBOOK_SYNTHESIS_TASK,
        systemPrompt: SYNTHESIS_SYSTEM_PROMPT,
        userPrompt: synthesisPrompt(teachEvidencePacket(input.context, input.messages)),
      },
      deps,
    );
  } catch (error) {
    return { draft: base, fallbackReason: errorMessage(error) };
  }
  return draftFromSynthesisAnswer(text, base);
}
