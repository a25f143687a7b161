// What an approval card says about the call besides the descriptor's texts.
import type { ToolCall } from '../types';

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** A short form of the call's input for the card when the descriptor has no detail. */
export function summarizeToolInput(call: ToolCall): string {
  const { input } = call;
  if (call.name === 'glob' && text(input.pattern)) return `${input.pattern} in ${text(input.cwd) ?? '.'}`;
  if (call.name === 'grep' && text(input.pattern)) return `/${input.pattern}/ in ${text(input.path) ?? '.'}`;
  return text(input.path) ?? text(input.command) ?? JSON.stringify(input);
}

export function toolIcon(toolName: string): string {
  if (toolName === 'shell' || toolName.startsWith('shell_')) return '⌨';
  if (['read_file', 'write_file', 'edit_file', 'glob', 'grep', 'pdf_parse'].includes(toolName)) return '📄';
  if (toolName.startsWith('web_')) return '🌐';
  if (toolName.startsWith('history_')) return '🕘';
  return '🔧';
}
