// Replaces large tool results of older messages by a short digest before each request.
import type { ModelMessage, ToolResultBlock } from '../../models/adapters/types';
import {
  holdsToolResults,
  keepCallsWithResults,
  toolResultImages,
  toolResultText,
} from './message-parts';
import { PRUNED_TOOL_OUTPUT_NOTE } from './notes';
import { calibrate, rawMessageTokens } from './token-estimate';
import { firstCodePoints } from '../../lib/code-points';

export const DEFAULT_PROTECTED_USER_TURNS = 2;
export const DEFAULT_OLD_RESULT_LIMIT = 200;

const TAIL_SHARE = 0.2;
const MIN_TAIL_TOKENS = 2000;
const MAX_TAIL_TOKENS = 20000;
const FIRST_LINE_LIMIT = 160;
const ERROR_TAIL_LENGTH = 240;

export interface PruneOptions {
  promptBudgetTokens: number;
  calibrationFactor?: number | null;
  protectedUserTurns?: number;
  oldResultLimit?: number;
}

export interface PruneResult {
  messages: ModelMessage[];
  prunedCount: number;
}

function protectedStart(messages: readonly ModelMessage[], turns: number): number {
  if (turns <= 0) return messages.length;
  let seen = 0;
  for (let index = messages.length - 1; index >= 0; index--) {
    const message = messages[index]!;
    if (message.role === 'user' && !holdsToolResults(message) && ++seen === turns) return index;
  }
  return 0;
}

function tailStart(messages: readonly ModelMessage[], options: PruneOptions): number {
  const tailBudget = Math.min(
    MAX_TAIL_TOKENS,
    Math.max(MIN_TAIL_TOKENS, options.promptBudgetTokens * TAIL_SHARE),
  );
  let start = messages.length;
  let used = 0;
  for (let index = messages.length - 1; index >= 0; index--) {
    const tokens = calibrate(rawMessageTokens(messages[index]!), options.calibrationFactor);
    if (start < messages.length && used + tokens > tailBudget) break;
    used += tokens;
    start = index;
  }
  return keepCallsWithResults(messages, start);
}

function firstNonEmptyLine(text: string): string {
  const line =
    text
      .split('\n')
      .find((candidate) => candidate.trim() !== '')
      ?.trim() ?? '';
  return firstCodePoints(line, FIRST_LINE_LIMIT) === line
    ? line
    : `${firstCodePoints(line, FIRST_LINE_LIMIT - 3)}...`;
}

function digest(block: ToolResultBlock, text: string): string {
  const lines = [firstNonEmptyLine(text)];
  if (block.is_error && text.length > ERROR_TAIL_LENGTH) {
    lines.push(`... ${text.slice(text.length - ERROR_TAIL_LENGTH)}`);
  }
  lines.push(PRUNED_TOOL_OUTPUT_NOTE);
  return lines.join('\n');
}

function needsPruning(block: ToolResultBlock, text: string, limit: number): boolean {
  if (text.endsWith(PRUNED_TOOL_OUTPUT_NOTE)) return false;
  return toolResultImages(block).length > 0 || text.length > limit;
}

/**
 * Digests every image-bearing or long tool result older than both the protected user turns and
 * the recent tail. The list is returned unchanged (same array) when nothing was pruned.
 */
export function pruneOldToolResults(messages: ModelMessage[], options: PruneOptions): PruneResult {
  const limit = options.oldResultLimit ?? DEFAULT_OLD_RESULT_LIMIT;
  const end = Math.min(
    protectedStart(messages, options.protectedUserTurns ?? DEFAULT_PROTECTED_USER_TURNS),
    tailStart(messages, options),
  );
  let prunedCount = 0;
  const pruned = messages.map((message, index) => {
    if (index >= end || typeof message.content === 'string') return message;
    let changed = false;
    const content = message.content.map((block) => {
      if (block.type !== 'tool_result') return block;
      const text = toolResultText(block);
      if (!needsPruning(block, text, limit)) return block;
      changed = true;
      prunedCount++;
      return { ...block, content: digest(block, text) };
    });
    return changed ? { ...message, content } : message;
  });
  return { messages: prunedCount > 0 ? pruned : messages, prunedCount };
}
