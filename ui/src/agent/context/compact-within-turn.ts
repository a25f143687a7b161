// Last resort inside a turn: older messages become one summary message so the request fits.
import type { ContentBlock, ModelMessage, ModelToolDefinition } from '../../models/adapters/types';
import { canonicalJson } from '../../lib/canonical-json';
import { fitMessagesToBudget } from './fit-to-budget';
import { keepCallsWithResults, toolResultText } from './message-parts';
import { IN_TURN_COMPACTION_NOTE } from './notes';
import { firstCodePoints } from '../../lib/code-points';

const MIN_MESSAGES = 15;
const KEPT_MESSAGES = 12;
const TEXT_LIMIT = 500;
const INPUT_LIMIT = 300;
const SUMMARY_LIMIT = 6000;

export interface CompactWithinTurnInput {
  messages: ModelMessage[];
  systemPrompt?: string;
  tools?: readonly ModelToolDefinition[];
  promptBudgetTokens: number;
  calibrationFactor?: number | null;
}

function clip(text: string, limit: number): string {
  return firstCodePoints(text, limit) === text ? text : `${firstCodePoints(text, limit - 3)}...`;
}

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

function describeBlock(block: ContentBlock): string {
  switch (block.type) {
    case 'text':
      return `text: ${clip(collapse(block.text), TEXT_LIMIT)}`;
    case 'tool_use':
      return `tool_use ${block.name}: ${clip(canonicalJson(block.input), INPUT_LIMIT)}`;
    case 'image':
      return `image: ${block.source.media_type}`;
    case 'tool_result':
      return `tool_result ${block.tool_use_id}: ${clip(collapse(toolResultText(block)), TEXT_LIMIT)}`;
  }
}

function describeMessage(message: ModelMessage, position: number): string {
  const summary =
    typeof message.content === 'string'
      ? clip(collapse(message.content), TEXT_LIMIT)
      : message.content.map(describeBlock).join(' | ');
  return `${position}. ${message.role}: ${summary}`;
}

/**
 * Summarises everything before the last 12 messages into one user message and fits the result
 * aggressively; answers the new list only when it fits. The kept part is widened, when needed,
 * so that no kept tool result loses its call.
 */
export function compactWithinTurn(input: CompactWithinTurnInput): ModelMessage[] | null {
  const { messages } = input;
  if (messages.length < MIN_MESSAGES) return null;
  const split = keepCallsWithResults(messages, messages.length - KEPT_MESSAGES);
  if (split === 0) return null;
  const lines = messages
    .slice(0, split)
    .map((message, index) => describeMessage(message, index + 1));
  const text = clip(`${IN_TURN_COMPACTION_NOTE}\n\n${lines.join('\n')}`, SUMMARY_LIMIT);
  const fitted = fitMessagesToBudget({
    systemPrompt: input.systemPrompt,
    messages: [{ role: 'user', content: text }, ...messages.slice(split)],
    tools: input.tools,
    promptBudgetTokens: input.promptBudgetTokens,
    calibrationFactor: input.calibrationFactor,
    aggressive: true,
  });
  return fitted.fits ? fitted.messages : null;
}
