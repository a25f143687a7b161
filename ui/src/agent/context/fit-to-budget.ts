// Step-by-step shrinking of one request until its estimate is within the prompt budget.
import type {
  ContentBlock,
  ModelMessage,
  ModelToolDefinition,
  ToolResultBlock,
} from '../../models/adapters/types';
import { keepHeadAndTail, keepHeadAndTailOfContent } from './keep-head-and-tail';
import { holdsToolResults, keepCallsWithResults } from './message-parts';
import {
  DROPPED_IMAGE_NOTE,
  DROPPED_SCREENSHOT_NOTE,
  FITTED_MESSAGE_NOTE,
  FITTED_TOOL_OUTPUT_NOTE,
} from './notes';
import { estimatePromptTokens } from './token-estimate';

const NORMAL_TARGET_SHARE = 0.92;
const AGGRESSIVE_TARGET_SHARE = 0.78;
const TARGET_MARGIN = 512;

const LEVELS = {
  normal: {
    userImages: 4,
    screenshotImages: 2,
    toolResultLimits: [12000, 6000, 3000, 1200],
    textLimits: [8000, 4000, 2000, 1000],
  },
  aggressive: {
    userImages: 1,
    screenshotImages: 1,
    toolResultLimits: [6000, 3000, 1200, 600],
    textLimits: [8000, 4000, 2000, 1000],
  },
};

export interface FitInput {
  systemPrompt?: string;
  messages: ModelMessage[];
  tools?: readonly ModelToolDefinition[];
  promptBudgetTokens: number;
  calibrationFactor?: number | null;
  aggressive?: boolean;
}

export interface FitResult {
  messages: ModelMessage[];
  estimatedTokens: number;
  fits: boolean;
  omittedMessageCount: number;
  truncatedToolResultCount: number;
  truncatedTextCount: number;
}

export function fitTarget(promptBudgetTokens: number, aggressive: boolean): number {
  const share = aggressive ? AGGRESSIVE_TARGET_SHARE : NORMAL_TARGET_SHARE;
  return Math.max(1, Math.floor(promptBudgetTokens * share) - TARGET_MARGIN);
}

const textBlock = (text: string): ContentBlock => ({ type: 'text', text });

/** Keeps the newest user images and tool-result screenshots; older ones become notes. */
function dropOldImages(
  messages: ModelMessage[],
  keepUserImages: number,
  keepScreenshots: number,
): ModelMessage[] {
  let userImages = 0;
  let screenshots = 0;
  const result = [...messages];
  for (let index = result.length - 1; index >= 0; index--) {
    const message = result[index]!;
    if (typeof message.content === 'string') continue;
    let changed = false;
    const content: ContentBlock[] = [];
    for (let blockIndex = message.content.length - 1; blockIndex >= 0; blockIndex--) {
      const block = message.content[blockIndex]!;
      if (block.type === 'image' && message.role === 'user') {
        if (userImages++ < keepUserImages) content.unshift(block);
        else {
          changed = true;
          content.unshift(textBlock(DROPPED_IMAGE_NOTE));
        }
      } else if (block.type === 'tool_result' && typeof block.content !== 'string') {
        const images = block.content.filter((part) => part.type === 'image').length;
        if (images === 0 || screenshots < keepScreenshots) {
          screenshots += images;
          content.unshift(block);
        } else {
          changed = true;
          content.unshift({
            ...block,
            content: block.content.map((part) =>
              part.type === 'image' ? { type: 'text', text: DROPPED_SCREENSHOT_NOTE } : part,
            ),
          });
        }
      } else content.unshift(block);
    }
    if (changed) result[index] = { ...message, content };
  }
  return result;
}

/** Index of the r-th last user message (tool results included), moved to keep calls with results. */
function recentStart(messages: readonly ModelMessage[], userTurns: number): number {
  let seen = 0;
  for (let index = messages.length - 1; index >= 0; index--) {
    if (messages[index]!.role === 'user' && ++seen === userTurns) {
      return keepCallsWithResults(messages, index);
    }
  }
  return 0;
}

function cutToolResults(messages: ModelMessage[], limit: number, cut: Set<string>): ModelMessage[] {
  return messages.map((message) => {
    if (typeof message.content === 'string') return message;
    let changed = false;
    const content = message.content.map((block): ContentBlock => {
      if (block.type !== 'tool_result') return block;
      const limited = keepHeadAndTailOfContent(block.content, limit, FITTED_TOOL_OUTPUT_NOTE);
      if (limited === block.content) return block;
      changed = true;
      cut.add(block.tool_use_id);
      return { ...block, content: limited as ToolResultBlock['content'] };
    });
    return changed ? { ...message, content } : message;
  });
}

function latestPlainUserIndex(messages: readonly ModelMessage[]): number {
  for (let index = messages.length - 1; index >= 0; index--) {
    const message = messages[index]!;
    if (message.role === 'user' && !holdsToolResults(message)) return index;
  }
  return -1;
}

function cutTexts(messages: ModelMessage[], limit: number, cut: Set<number>): ModelMessage[] {
  const spared = latestPlainUserIndex(messages);
  return messages.map((message, index) => {
    if (index === spared) return message;
    if (typeof message.content === 'string') {
      const text = keepHeadAndTail(message.content, limit, FITTED_MESSAGE_NOTE);
      if (text === message.content) return message;
      cut.add(index);
      return { ...message, content: text };
    }
    const content = keepHeadAndTailOfContent(message.content, limit, FITTED_MESSAGE_NOTE);
    if (content === message.content) return message;
    cut.add(index);
    return { ...message, content };
  });
}

/** Shrinks the messages in fixed steps, re-estimating after each, until within the target. */
export function fitMessagesToBudget(input: FitInput): FitResult {
  const aggressive = input.aggressive === true;
  const level = aggressive ? LEVELS.aggressive : LEVELS.normal;
  const target = fitTarget(input.promptBudgetTokens, aggressive);
  const estimate = (messages: ModelMessage[]) =>
    estimatePromptTokens({
      systemPrompt: input.systemPrompt,
      messages,
      tools: input.tools,
      calibrationFactor: input.calibrationFactor,
    });

  let messages = dropOldImages(input.messages, level.userImages, level.screenshotImages);
  let estimatedTokens = estimate(messages);
  let omittedMessageCount = 0;
  const cutResults = new Set<string>();
  const cutMessages = new Set<number>();
  const finish = (): FitResult => ({
    messages,
    estimatedTokens,
    fits: estimatedTokens <= input.promptBudgetTokens,
    omittedMessageCount,
    truncatedToolResultCount: cutResults.size,
    truncatedTextCount: cutMessages.size,
  });

  if (estimatedTokens <= target) return finish();

  const last = messages[messages.length - 1];
  const userTurns = aggressive && last && !holdsToolResults(last) ? 1 : 2;
  omittedMessageCount = recentStart(messages, userTurns);
  if (omittedMessageCount > 0) {
    messages = messages.slice(omittedMessageCount);
    estimatedTokens = estimate(messages);
    if (estimatedTokens <= target) return finish();
  }

  for (const limit of level.toolResultLimits) {
    messages = cutToolResults(messages, limit, cutResults);
    estimatedTokens = estimate(messages);
    if (estimatedTokens <= target) return finish();
  }
  for (const limit of level.textLimits) {
    messages = cutTexts(messages, limit, cutMessages);
    estimatedTokens = estimate(messages);
    if (estimatedTokens <= target) return finish();
  }
  return finish();
}
