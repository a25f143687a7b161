// What an MCP tool result becomes for the model.
import type { ContentBlock, ModelContent } from '../types';
import type { McpToolResult } from './mcp-commands';

const pretty = (value: unknown) => JSON.stringify(value, null, 2);

function contentBlock(item: unknown): ContentBlock {
  const record = (typeof item === 'object' && item !== null ? item : {}) as Record<string, unknown>;
  if (record.type === 'text' && typeof record.text === 'string') {
    return { type: 'text', text: record.text };
  }
  if (record.type === 'image' && typeof record.data === 'string' && typeof record.mimeType === 'string') {
    return { type: 'image', source: { type: 'base64', media_type: record.mimeType, data: record.data } };
  }
  return { type: 'text', text: pretty(item) };
}

/** Text, image and other items as blocks, structured content last; one text when only texts. */
export function mcpResultToModelContent(result: McpToolResult): ModelContent {
  const blocks = result.content.map(contentBlock);
  if (result.structured_content !== null && result.structured_content !== undefined) {
    blocks.push({ type: 'text', text: pretty(result.structured_content) });
  }
  const kept = blocks.filter((block) => (block.type === 'text' ? block.text !== '' : block.source.data !== ''));
  if (kept.length === 0) return '(no output)';
  if (kept.every((block) => block.type === 'text')) {
    return kept.map((block) => (block.type === 'text' ? block.text : '')).join('\n\n');
  }
  return kept;
}
