// The handoff summary that replaces older conversation rows during context compaction.
import { isAbortError } from '../../lib/errors';
import { errorMessage } from '../../lib/backend';
import { collectModelText } from './collect-text';
import { taskRequestStart, type ModelTaskDeps, type TaskModel } from './task-deps';
import { firstCodePoints } from '../../lib/code-points';

export const SUMMARY_SYSTEM_PROMPT =
  'You compress older coding-session context into a compact but practical handoff summary. Output markdown sections with bullets only.';
export const EMPTY_SUMMARY_ERROR = 'Context compaction produced an empty summary.';

const SUMMARY_OUTPUT_TOKENS = 2048;
const ATTEMPTS = 3;
const DEFAULT_EXCERPT_BUDGET = 24_000;
const MAX_EXCERPT_BUDGET = 160_000;
const PROMPT_OVERHEAD_TOKENS = 1_500;
const CHARS_PER_TOKEN = 4;
const MAX_MESSAGE_CHARS = 6_000;
const MIN_MESSAGE_CHARS = 400;
const TOOL_PART_LIMIT = 220;
const FAILED_RESULT_LIMIT = 1_000;
const ERROR_WORDS = /\b(error|failed|failure|exception|panic|denied|traceback|cannot|fatal)\b/i;

/** A stored tool call as the summary describes it. */
export interface SummaryToolCall {
  name: string;
  status?: string | null;
  input?: unknown;
  result?: string | null;
  isError?: boolean;
}

export interface SummaryMessage {
  role: 'user' | 'assistant' | 'tool';
  content: string;
  toolCalls?: readonly SummaryToolCall[];
}

/** Excerpt size in characters for a model's prompt budget (null when unknown). */
export function excerptBudget(promptBudgetTokens: number | null | undefined): number {
  if (typeof promptBudgetTokens !== 'number' || !Number.isFinite(promptBudgetTokens)) {
    return DEFAULT_EXCERPT_BUDGET;
  }
  const chars =
    (promptBudgetTokens - PROMPT_OVERHEAD_TOKENS - SUMMARY_OUTPUT_TOKENS) * CHARS_PER_TOKEN;
  return Math.min(MAX_EXCERPT_BUDGET, Math.max(DEFAULT_EXCERPT_BUDGET, chars));
}

/** Keeps the first 70 % of the room and the end, joined by " ... ". */
export function cutMiddle(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const separator = ' ... ';
  const room = Math.max(0, limit - separator.length);
  const head = Math.floor(room * 0.7);
  return text.slice(0, head) + separator + text.slice(text.length - (room - head));
}

const clip = (text: string, limit: number) =>
  firstCodePoints(text, limit) === text ? text : `${firstCodePoints(text, limit - 3)}...`;
const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

function callStatus(call: SummaryToolCall): string {
  if (call.isError || call.status === 'failed') return 'failed';
  if (call.status === 'completed') return 'completed';
  return call.status?.trim() || 'unknown';
}

function describeCall(call: SummaryToolCall): string {
  const status = callStatus(call);
  const parts: string[] = [];
  if (call.input !== undefined && call.input !== null) {
    parts.push(`input: ${clip(JSON.stringify(call.input), TOOL_PART_LIMIT)}`);
  }
  if (call.result) {
    parts.push(
      `result: ${clip(collapse(call.result), status === 'failed' ? FAILED_RESULT_LIMIT : TOOL_PART_LIMIT)}`,
    );
  }
  return `- ${call.name} (${status})${parts.length > 0 ? ` ${parts.join('; ')}` : ''}`;
}

const ROLE_LABELS = { user: 'User', assistant: 'Assistant', tool: 'Tool' } as const;

export function buildSummaryExcerpt(messages: readonly SummaryMessage[], budget: number): string {
  if (messages.length === 0) return '';
  const perMessage = Math.min(
    MAX_MESSAGE_CHARS,
    Math.max(MIN_MESSAGE_CHARS, Math.floor(budget / messages.length)),
  );
  const entries = messages.map((message) => {
    const content = collapse(message.content);
    const limit = ERROR_WORDS.test(content)
      ? Math.min(MAX_MESSAGE_CHARS, perMessage * 2)
      : perMessage;
    const lines = [`${ROLE_LABELS[message.role]}: ${cutMiddle(content, limit)}`];
    if (message.toolCalls && message.toolCalls.length > 0) {
      lines.push('Tool activity:', ...message.toolCalls.map(describeCall));
    }
    return lines.join('\n');
  });
  return cutMiddle(entries.join('\n'), budget);
}

export function summaryUserPrompt(
  excerpt: string,
  previousSummary: string | null | undefined,
): string {
  const lines = [
    'Create a handoff summary for another coding assistant continuing the same work.',
    'Capture durable state only. The recent live context will remain in the prompt separately.',
    'Return markdown with concise bullet lists under these sections when relevant:',
    '## Current Progress',
    '## Decisions & Constraints',
    '## Open Work',
    '## Key Artifacts',
    'Rules:',
    '- Be factual and specific.',
    '- Mention file paths, commands, errors, or entities only if still relevant.',
    '- Keep bullets short.',
    '- Keep the whole summary under about 600 words.',
    '- Do not include a preamble, outro, or any text outside the sections.',
    '- Do not say that this is a summary or handoff.',
  ];
  if (previousSummary?.trim()) {
    lines.push('', 'Existing handoff summary to preserve when still relevant:', previousSummary);
  }
  lines.push('', 'Earlier conversation excerpt:', excerpt);
  return lines.join('\n');
}

export interface CompactionSummaryRequest extends TaskModel {
  messages: readonly SummaryMessage[];
  previousSummary?: string | null;
  /** The summary model's prompt budget; null when it could not be resolved. */
  promptBudgetTokens?: number | null;
  conversationId?: string;
  sessionId?: string;
  signal?: AbortSignal;
}

/**
 * Asks for the summary up to three times; answers the first non-empty text, or null when the
 * excerpt is empty. After the third failure the last error is thrown; cancellation at once.
 */
export async function generateCompactionSummary(
  request: CompactionSummaryRequest,
  deps: ModelTaskDeps,
): Promise<string | null> {
  const excerpt = buildSummaryExcerpt(request.messages, excerptBudget(request.promptBudgetTokens));
  if (excerpt === '') return null;
  const adapter = deps.createAdapter(request.providerConfig);
  const prompt = summaryUserPrompt(excerpt, request.previousSummary);
  let lastError: unknown = new Error(EMPTY_SUMMARY_ERROR);
  for (let attempt = 1; attempt <= ATTEMPTS; attempt++) {
    const tracker = deps.startModelRequest(
      taskRequestStart('context_summary', request, attempt),
    );
    try {
      const collected = await collectModelText(
        adapter,
        {
          model: request.model,
          systemPrompt: SUMMARY_SYSTEM_PROMPT,
          messages: [{ role: 'user', content: prompt }],
          maxOutputTokens: SUMMARY_OUTPUT_TOKENS,
          signal: request.signal,
        },
        tracker,
      );
      if (collected.error !== null) throw new Error(collected.error);
      const summary = collected.text.trim();
      if (summary === '') throw new Error(EMPTY_SUMMARY_ERROR);
      return summary;
    } catch (error) {
      if (isAbortError(error) || request.signal?.aborted) throw error;
      lastError = error;
    }
  }
  throw lastError instanceof Error ? lastError : new Error(errorMessage(lastError));
}
