// What an approval card says about the call besides the descriptor's texts.
import { TOOL } from '../tool-table';
import { withHiddenSecrets } from '../secret-inputs';
import type { ToolCall } from '../types';

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** A short form of the call's input for the card and the chat; secrets show as "[hidden]". */
export function summarizeToolInput(call: ToolCall): string {
  const { input } = call;
  if (call.name === TOOL.glob && text(input.pattern)) return `${input.pattern} in ${text(input.cwd) ?? '.'}`;
  if (call.name === TOOL.grep && text(input.pattern)) return `/${input.pattern}/ in ${text(input.path) ?? '.'}`;
  return (
    text(input.path) ??
    text(input.command) ??
    JSON.stringify(withHiddenSecrets(input))
  );
}

const FILE_TOOLS: ReadonlySet<string> = new Set([
  TOOL.read_file,
  TOOL.write_file,
  TOOL.edit_file,
  TOOL.glob,
  TOOL.grep,
  TOOL.pdf_parse,
]);

export type ToolIconKind = 'terminal' | 'file' | 'web' | 'history' | 'tool';

export function toolIconKind(toolName: string): ToolIconKind {
  if (toolName === TOOL.shell || toolName.startsWith('shell_')) return 'terminal';
  if (FILE_TOOLS.has(toolName)) return 'file';
  if (toolName.startsWith('web_')) return 'web';
  if (toolName.startsWith('history_')) return 'history';
  return 'tool';
}
