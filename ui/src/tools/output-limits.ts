// Cuts long tool output to a head and a tail so the model and the chat stay within bounds.
import { TOOL } from './tool-table';
import { modelContentOf } from './model-content';
import type { ContentBlock, ModelContent, ToolCall, ToolCallResult } from './types';

export const SHELL_OUTPUT_LIMIT = 24_000;
export const WHOLE_FILE_READ_LIMIT = 32_000;
export const RANGED_READ_LIMIT = 120_000;
export const DEFAULT_OUTPUT_LIMIT = 24_000;
export const DISPLAY_LIMIT = 120_000;

const HEAD_SHARE = 0.58;
const MIN_LIMIT = 200;
const MIN_BUDGET = 80;

export const SHELL_OUTPUT_NOTE =
  '[Tarn kept the beginning and end of this command output because the full result was too large for the model. Run a targeted follow-up command if you need omitted lines.]';
export const RANGED_READ_NOTE =
  '[Tarn kept the beginning and end of this requested file range because the range was too large for the model. Ask for a smaller start_line/end_line range if you need exact omitted lines.]';
export const WHOLE_FILE_READ_NOTE =
  '[Tarn kept the beginning and end of this file because the full file was too large for the model. The file remains on disk. Use read_file with start_line/end_line for exact omitted sections.]';
export const DEFAULT_OUTPUT_NOTE =
  '[Tarn kept the beginning and end of this tool output because the full result was too large for the model. Run a targeted follow-up command if you need omitted lines.]';
export const DISPLAY_NOTE =
  '[Tarn shortened this tool output in chat to keep long runs responsive. Run a targeted follow-up command if you need omitted lines.]';

export interface OutputLimit {
  limit: number;
  note: string;
}

/** Keeps 58 % of the budget from the start and the rest from the end, the note between them. */
export function cutToLimit(text: string, limit: number, note: string): string {
  const effective = Math.max(MIN_LIMIT, Math.floor(limit));
  if (text.length <= effective) return text;
  const separator = `\n\n${note}\n\n`;
  const budget = Math.max(MIN_BUDGET, effective - separator.length);
  const head = Math.ceil(budget * HEAD_SHARE);
  const tail = budget - head;
  return text.slice(0, head) + separator + (tail > 0 ? text.slice(text.length - tail) : '');
}

/**
 * The limit for a tool's output. `toolName` is the tool's own name, which for an MCP tool is
 * the server's tool name rather than the generated model name.
 */
export function outputLimitFor(toolName: string, input: ToolCall['input']): OutputLimit {
  if (toolName === TOOL.shell) return { limit: SHELL_OUTPUT_LIMIT, note: SHELL_OUTPUT_NOTE };
  if (toolName === TOOL.read_file) {
    const ranged = input.start_line !== undefined || input.end_line !== undefined;
    return ranged
      ? { limit: RANGED_READ_LIMIT, note: RANGED_READ_NOTE }
      : { limit: WHOLE_FILE_READ_LIMIT, note: WHOLE_FILE_READ_NOTE };
  }
  return { limit: DEFAULT_OUTPUT_LIMIT, note: DEFAULT_OUTPUT_NOTE };
}

function limitContent(content: ModelContent, { limit, note }: OutputLimit): ModelContent {
  if (typeof content === 'string') return cutToLimit(content, limit, note);
  const total = content.reduce((sum, block) => sum + (block.type === 'text' ? block.text.length : 0), 0);
  if (total <= limit || !content.some((block) => block.type === 'text' && block.text.length > limit)) {
    return content;
  }
  return content.map((block): ContentBlock =>
    block.type === 'text' && block.text.length > limit
      ? { type: 'text', text: cutToLimit(block.text, limit, note) }
      : block,
  );
}

/**
 * Cuts what the model will receive for `result` to the limit of the call's tool; a cut lands in
 * `modelContent`, so `content` stays whole for the chat. The result is returned unchanged when
 * nothing needed cutting. `toolName` overrides the call's name (an MCP tool counts by its own
 * tool name).
 */
export function limitForModel(result: ToolCallResult, call: ToolCall, toolName = call.name): ToolCallResult {
  const original = modelContentOf(result);
  const limited = limitContent(original, outputLimitFor(toolName, call.input));
  return limited === original ? result : { ...result, modelContent: limited };
}

/** The text the chat keeps of a result. */
export function limitForDisplay(content: string): string {
  return cutToLimit(content, DISPLAY_LIMIT, DISPLAY_NOTE);
}
