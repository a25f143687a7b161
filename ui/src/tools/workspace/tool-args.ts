// Reading a workspace tool call's arguments: the texts it needs, the optional ones, and the
// refusal when a needed one is missing or not text.
import type { ToolCall, ToolCallResult } from '../types';

export function failure(call: ToolCall, content: string): ToolCallResult {
  return { toolCallId: call.id, content, isError: true };
}

/** The argument when it is text, else undefined. */
export function optionalText(call: ToolCall, name: string): string | undefined {
  const value = call.input[name];
  return typeof value === 'string' ? value : undefined;
}

/** The argument when it is a number, else undefined. */
export function optionalNumber(call: ToolCall, name: string): number | undefined {
  const value = call.input[name];
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

/** The argument when it is a boolean, else undefined. */
export function optionalBoolean(call: ToolCall, name: string): boolean | undefined {
  const value = call.input[name];
  return typeof value === 'boolean' ? value : undefined;
}

/**
 * The non-blank text argument `name`, or the refusal "{tool} requires {name}." (the same when it
 * is not text at all).
 */
export function requiredText(
  call: ToolCall,
  name: string,
): { value: string } | { error: ToolCallResult } {
  const value = optionalText(call, name);
  if (value === undefined || value.trim() === '')
    return { error: failure(call, `${call.name} requires ${name}.`) };
  return { value };
}

/** The write arguments: `content` may be empty but must be text. */
export function writeArgs(
  call: ToolCall,
): { value: { content: string } } | { error: ToolCallResult } {
  const content = optionalText(call, 'content');
  if (content === undefined) return { error: failure(call, 'write_file requires content.') };
  return { value: { content } };
}

/** The edit arguments as the backend's edit commands take them; `edits` passes unchanged. */
export function editArgs(call: ToolCall): Record<string, unknown> {
  return {
    oldText: optionalText(call, 'old_text'),
    newText: optionalText(call, 'new_text'),
    replaceAll: optionalBoolean(call, 'replace_all'),
    edits: call.input.edits,
  };
}
