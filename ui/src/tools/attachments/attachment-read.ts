// The `attachment_read` tool: numbered lines of a text file attached to the active chat.
import {
  getMessageAttachmentForConversation,
  type StoredMessageAttachment,
} from '../../data/message-attachments';
import { invoke } from '../../lib/backend';
import type { BuiltinToolRegistration } from '../tool-registry';
import { TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult, ToolExecutionContext } from '../types';

const DEFAULT_MAX_CHARS = 40_000;
const MAX_CHARS_LIMIT = 120_000;

export interface AttachmentReadSources {
  find(conversationId: string, attachmentId: string): Promise<StoredMessageAttachment | null>;
  readText(storagePath: string): Promise<string>;
}

const backendSources: AttachmentReadSources = {
  find: getMessageAttachmentForConversation,
  readText: (storagePath) => invoke('attachment_read_stored_text', { storagePath }),
};

const isLineNumber = (value: unknown): value is number =>
  typeof value === 'number' && Number.isInteger(value) && value > 0;

/** A whole number clamped to 1..limit, the default when absent or not a number. */
export function clampedLimit(value: unknown, fallback: number, limit: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(limit, Math.max(1, Math.floor(value)));
}

/** The text of the result: the header and the numbered lines that fit in `maxChars`. */
export function attachmentLines(
  attachment: Pick<StoredMessageAttachment, 'id' | 'filename'>,
  text: string,
  range: { start: number; end: number | null; maxChars: number },
): string {
  const lines = text.split(/\r\n|\r|\n/);
  const head = [`Attachment: ${attachment.filename}`, `Attachment ID: ${attachment.id}`];
  if (range.start > lines.length) {
    const note = 'No lines are available in that range.';
    return [...head, `File has ${lines.length} lines.`, '', note].join('\n');
  }
  const last = Math.min(range.end ?? lines.length, lines.length);
  const out = [...head, `Lines ${range.start}-${last} of ${lines.length}`, ''];
  let used = 0;
  for (let number = range.start; number <= last; number += 1) {
    const line = `${number}\t${lines[number - 1]}`;
    used += line.length + 1;
    if (used > range.maxChars) {
      const stop = `Output stopped at ${range.maxChars} characters.`;
      out.push('', `${stop} Call attachment_read again with a narrower range.`);
      break;
    }
    out.push(line);
  }
  return out.join('\n');
}

export async function runAttachmentRead(
  call: ToolCall,
  context: ToolExecutionContext,
  sources: AttachmentReadSources = backendSources,
): Promise<ToolCallResult> {
  const fail = (content: string): ToolCallResult => ({
    toolCallId: call.id,
    content,
    isError: true,
  });
  if (!context.conversationId) return fail('No chat is active for this attachment.');
  const attachmentId = call.input.attachment_id;
  if (typeof attachmentId !== 'string' || attachmentId.trim() === '')
    return fail('attachment_read requires attachment_id.');
  const start = call.input.start_line ?? 1;
  const end = call.input.end_line ?? null;
  if (!isLineNumber(start) || (end !== null && !isLineNumber(end)))
    return fail('Line numbers must be positive integers.');
  if (end !== null && end < start)
    return fail('end_line must be greater than or equal to start_line.');
  const attachment = await sources.find(context.conversationId, attachmentId.trim());
  if (!attachment || attachment.kind !== 'text')
    return fail('That text attachment is not available in this chat.');
  let text: string;
  try {
    text = await sources.readText(attachment.storagePath);
  } catch {
    return fail('File is no longer available.');
  }
  const maxChars = clampedLimit(call.input.max_chars, DEFAULT_MAX_CHARS, MAX_CHARS_LIMIT);
  const content = attachmentLines(attachment, text, { start, end, maxChars });
  return { toolCallId: call.id, content, isError: false };
}

export function attachmentReadTool(sources?: AttachmentReadSources): BuiltinToolRegistration {
  return {
    name: TOOL.attachment_read,
    backendCommands: ['attachment_read_stored_text'],
    execute: (call, context) => runAttachmentRead(call, context, sources),
  };
}
