// Reading the parts of neutral messages: tool calls, tool results and their texts.
import type {
  ContentBlock,
  ImageBlock,
  ModelMessage,
  TextBlock,
  ToolResultBlock,
  ToolUseBlock,
} from '../../models/adapters/types';

function blocksOf(message: ModelMessage): ContentBlock[] {
  return typeof message.content === 'string' ? [] : message.content;
}

export function toolResultsOf(message: ModelMessage): ToolResultBlock[] {
  return blocksOf(message).filter(
    (block): block is ToolResultBlock => block.type === 'tool_result',
  );
}

function toolUsesOf(message: ModelMessage): ToolUseBlock[] {
  return blocksOf(message).filter((block): block is ToolUseBlock => block.type === 'tool_use');
}

export function holdsToolResults(message: ModelMessage): boolean {
  return toolResultsOf(message).length > 0;
}

/** The text parts of a tool result, joined by a blank line; images are left out. */
export function toolResultText(block: ToolResultBlock): string {
  if (typeof block.content === 'string') return block.content;
  return block.content
    .filter((part): part is TextBlock => part.type === 'text')
    .map((part) => part.text)
    .join('\n\n');
}

export function toolResultImages(block: ToolResultBlock): ImageBlock[] {
  if (typeof block.content === 'string') return [];
  return block.content.filter((part): part is ImageBlock => part.type === 'image');
}

/**
 * Moves `start` earlier while the message there answers tool calls made in an earlier assistant
 * message, so a call and its result always stay on the same side of a cut.
 */
export function keepCallsWithResults(messages: readonly ModelMessage[], start: number): number {
  let cut = start;
  for (;;) {
    const message = messages[cut];
    if (cut <= 0 || !message) return cut;
    const answered = new Set(toolResultsOf(message).map((block) => block.tool_use_id));
    if (answered.size === 0) return cut;
    let callIndex = -1;
    for (let index = cut - 1; index >= 0; index--) {
      const earlier = messages[index];
      if (
        earlier?.role === 'assistant' &&
        toolUsesOf(earlier).some((use) => answered.has(use.id))
      ) {
        callIndex = index;
        break;
      }
    }
    if (callIndex < 0) return cut;
    cut = callIndex;
  }
}
