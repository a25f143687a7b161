import type { ToolResultBlock } from './types';

/** A tool result as plain text, images named by their type. */
export function toolResultText(content: ToolResultBlock['content']): string {
  if (typeof content === 'string') return content;
  const parts = content
    .map((block) =>
      block.type === 'text' ? block.text : `[Screenshot image: ${block.source.media_type}]`,
    )
    .filter((part) => part.trim() !== '');
  return parts.length === 0 ? '(no output)' : parts.join('\n\n');
}
