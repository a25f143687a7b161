// Whether the last answer satisfied the standing goal: a clear statement in the answer decides at
// once, otherwise one model request answers a small JSON object.
import { errorMessage } from '../../lib/backend';
import { isJsonRecord } from '../../lib/json-record';
import type { ProviderConfig } from '../../models/providers/provider-types';
import { collectModelText } from '../../models/tasks/collect-text';
import { taskRequestStart, type ModelTaskDeps } from '../../models/tasks/task-deps';
import type { GoalVerdict } from './standing-goal';
import { firstCodePoints } from '../../lib/code-points';

export interface GoalJudgement {
  verdict: GoalVerdict;
  reason: string;
}

export interface JudgeInput {
  goal: string;
  answer: string;
  provider: ProviderConfig;
  model: string;
  sessionId?: string;
  conversationId?: string;
  signal?: AbortSignal;
}

export type JudgeGoal = (input: JudgeInput) => Promise<GoalJudgement>;

export const GOAL_JUDGE_TASK = 'goal_judge';

const JUDGE_SYSTEM_PROMPT = [
  "You are judging whether an assistant has fully satisfied a user's standing goal.",
  "Use only the goal and the assistant's most recent response.",
  '',
  'Mark done only when the response explicitly confirms completion, clearly provides the final deliverable, or explains that the goal is blocked, impossible, or waiting on user input.',
  'Otherwise mark it not done.',
  '',
  'Reply with only one JSON object: {"done": true or false, "reason": "short reason"}',
].join('\n');

function cut(text: string, limit: number): string {
  const kept = firstCodePoints(text, limit);
  return kept === text ? text : `${kept}... [truncated]`;
}

export function judgeUserPrompt(goal: string, answer: string): string {
  return [
    'Goal:',
    cut(goal, 2000),
    '',
    'Assistant response:',
    cut(answer, 4000),
    '',
    'Is the standing goal satisfied?',
  ].join('\n');
}

const W = '\\s+';
const NEGATIVE = new RegExp(
  [
    `\\bincomplete\\b`,
    `\\bnot${W}(?:complete|completed|done|finished|satisfied)\\b`,
    `\\bstill${W}(?:incomplete|not${W}done|unfinished)\\b`,
    `\\bmore${W}work${W}remains\\b`,
  ].join('|'),
  'i',
);
const FINISHED = '(?:complete|completed|done|finished|achieved|satisfied)';
const POSITIVE = new RegExp(
  [
    `\\b(?:(?:the|this)${W})?goal${W}(?:is${W})?${FINISHED}\\b`,
    `\\bgoal${W}achieved\\b`,
  ].join('|'),
  'i',
);

/** Whether the answer itself says the goal is complete, with nothing saying it is not. */
export function statesGoalComplete(answer: string): boolean {
  return !NEGATIVE.test(answer) && POSITIVE.test(answer);
}

const FENCE = /^```[^\n]*\n?([\s\S]*?)\n?```$/;

/** The verdict of the judge model's reply. */
export function readJudgeReply(reply: string): GoalJudgement {
  let text = reply.trim();
  const fenced = FENCE.exec(text);
  if (fenced) text = fenced[1]!.trim();
  let span: string | null = null;
  if (text.startsWith('{') && text.endsWith('}')) span = text;
  else {
    const start = text.indexOf('{');
    const end = text.lastIndexOf('}');
    if (start >= 0 && end > start) span = text.slice(start, end + 1);
  }
  if (span === null) {
    const shown = firstCodePoints(reply.trim(), 160);
    return {
      verdict: 'continue',
      reason:
        shown === '' ? 'Judge returned an empty response.' : `Judge reply was not JSON: ${shown}`,
    };
  }
  let value: unknown;
  try {
    value = JSON.parse(span);
  } catch {
    return { verdict: 'continue', reason: `Judge reply was not valid JSON: ${span}` };
  }
  const record = isJsonRecord(value) ? value : {};
  const done =
    record.done === true ||
    (typeof record.done === 'string' &&
      ['true', 'yes', '1', 'done'].includes(record.done.trim().toLowerCase()));
  const reason =
    typeof record.reason === 'string' && record.reason.trim() !== ''
      ? record.reason.trim()
      : 'No reason provided.';
  return { verdict: done ? 'done' : 'continue', reason };
}

export async function judgeGoal(deps: ModelTaskDeps, input: JudgeInput): Promise<GoalJudgement> {
  if (input.goal.trim() === '') return { verdict: 'skipped', reason: 'Empty goal.' };
  if (input.answer.trim() === '') {
    return { verdict: 'continue', reason: 'The assistant response was empty.' };
  }
  if (statesGoalComplete(input.answer)) {
    return { verdict: 'done', reason: 'Assistant explicitly stated that the goal is complete.' };
  }
  try {
    const tracker = deps.startModelRequest(
      taskRequestStart(GOAL_JUDGE_TASK, {
        providerConfig: input.provider,
        model: input.model,
        conversationId: input.conversationId,
        sessionId: input.sessionId,
      }),
    );
    const collected = await collectModelText(
      deps.createAdapter(input.provider),
      {
        model: input.model,
        systemPrompt: JUDGE_SYSTEM_PROMPT,
        messages: [{ role: 'user', content: judgeUserPrompt(input.goal, input.answer) }],
        signal: input.signal,
      },
      tracker,
    );
    if (collected.error !== null) {
      return { verdict: 'continue', reason: `Judge error: ${collected.error}` };
    }
    return readJudgeReply(collected.text);
  } catch (error) {
    return { verdict: 'continue', reason: `Judge error: ${errorMessage(error)}` };
  }
}
