// The text form of what a tool result sends to the model.
import type { ContentBlock, ModelContent, ToolCallResult } from './types';

export function blockText(block: ContentBlock): string {
  return block.type === 'text' ? block.text : `[Screenshot image: ${block.source.media_type}]`;
}

/** A string unchanged; blocks as their texts joined by a blank line; nothing as "(no output)". */
export function modelContentText(content: ModelContent): string {
  if (typeof content === 'string') return content;
  const text = content
    .map(blockText)
    .filter((part) => part !== '')
    .join('\n\n');
  return text === '' ? '(no output)' : text;
}

/** What the model receives for a result: its model content, else its content. */
export function modelContentOf(result: ToolCallResult): ModelContent {
  return result.modelContent ?? result.content;
}
