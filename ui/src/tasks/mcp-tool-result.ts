// The text content and error flag of an MCP tool's result.
import { asObject } from './json-values';

export function mcpToolText(result: unknown): { text: string; isError: boolean } {
  const record = asObject(result);
  const content = Array.isArray(record.content) ? record.content : [];
  const text = content
    .map((item) => asObject(item))
    .filter((item) => item.type === 'text' && typeof item.text === 'string')
    .map((item) => item.text as string)
    .join('\n')
    .trim();
  return { text: text || (typeof result === 'string' ? result : ''), isError: record.isError === true };
}
