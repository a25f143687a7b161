// The messages a turn appended, made small enough to keep with the stored answer.
import type {
  ContentBlock,
  ModelMessage,
  ToolResultBlock,
  ToolUseBlock,
} from '../../models/adapters/types';
import { cutToLimit, TOOL, withHiddenSecrets } from '../../tools';

export const OMITTED_IMAGE_TEXT = '[Attached image omitted from saved chat history.]';
export const OMITTED_SCREENSHOT_TEXT = '[Screenshot omitted from saved chat history.]';

const RANGED_READ = {
  limit: 120_000,
  note: '[Tarn kept the beginning and end of this requested file range in saved model context because the range was too large. Ask for a smaller start_line/end_line range if exact omitted lines are needed.]',
};
const WHOLE_FILE_READ = {
  limit: 32_000,
  note: '[Tarn kept the beginning and end of this file in saved model context because the full file was too large. Use read_file with start_line/end_line for exact omitted sections.]',
};
const OTHER_OUTPUT = {
  limit: 24_000,
  note: '[Tarn kept the beginning and end of this saved tool output because the full result was too large for future model context. The original result remains in chat history.]',
};

function limitFor(call: ToolUseBlock | undefined) {
  if (call?.name !== TOOL.read_file) return OTHER_OUTPUT;
  return call.input.start_line !== undefined || call.input.end_line !== undefined
    ? RANGED_READ
    : WHOLE_FILE_READ;
}

function shrinkResult(block: ToolResultBlock, call: ToolUseBlock | undefined): ToolResultBlock {
  const { limit, note } = limitFor(call);
  if (typeof block.content === 'string')
    return { ...block, content: cutToLimit(block.content, limit, note) };
  const content = block.content.map((part) =>
    part.type === 'image'
      ? { type: 'text' as const, text: OMITTED_SCREENSHOT_TEXT }
      : { ...part, text: cutToLimit(part.text, limit, note) },
  );
  return { ...block, content };
}

/**
 * Images become short notes; long tool results keep their beginning and end; the secrets of tool
 * calls are hidden.
 */
export function shrinkTranscript(messages: readonly ModelMessage[]): ModelMessage[] {
  const calls = new Map<string, ToolUseBlock>();
  for (const message of messages) {
    if (typeof message.content === 'string') continue;
    for (const block of message.content) if (block.type === 'tool_use') calls.set(block.id, block);
  }
  return messages.map((message) => {
    if (typeof message.content === 'string') return message;
    const content = message.content.map((block): ContentBlock => {
      if (block.type === 'image') return { type: 'text', text: OMITTED_IMAGE_TEXT };
      if (block.type === 'tool_result') return shrinkResult(block, calls.get(block.tool_use_id));
      if (block.type === 'tool_use') return { ...block, input: withHiddenSecrets(block.input) };
      return block;
    });
    return { ...message, content };
  });
}
