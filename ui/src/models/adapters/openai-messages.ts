// Neutral messages to the OpenAI chat-completions form. Tool results become "tool" messages;
// images returned by tools cannot travel in those, so they follow in one extra user message.

import { toolResultText } from './tool-result-text';
import { createToolCallIdMapper } from './tool-call-ids';
import type { ImageBlock, ModelMessage, TextBlock } from './types';

type ContentPart =
  | { type: 'text'; text: string }
  | { type: 'image_url'; image_url: { url: string } };

export type OpenAiMessage =
  | { role: 'system' | 'user'; content: string | ContentPart[] }
  | { role: 'assistant'; content: string | ContentPart[] | null; tool_calls?: OpenAiToolCall[] }
  | { role: 'tool'; tool_call_id: string; content: string };

export interface OpenAiToolCall {
  id: string;
  type: 'function';
  function: { name: string; arguments: string };
}

function imagePart(image: ImageBlock): ContentPart {
  const { media_type, data } = image.source;
  return { type: 'image_url', image_url: { url: `data:${media_type};base64,${data}` } };
}

function assistantMessage(
  blocks: Exclude<ModelMessage['content'], string>,
  mapId: (id: string) => string,
): OpenAiMessage {
  const texts = blocks.filter((block): block is TextBlock => block.type === 'text');
  const calls = blocks.flatMap((block) => (block.type === 'tool_use' ? [block] : []));
  const content =
    texts.length === 0
      ? null
      : texts.length === 1
        ? texts[0]!.text
        : texts.map((block) => ({ type: 'text' as const, text: block.text }));
  const message: OpenAiMessage = { role: 'assistant', content };
  if (calls.length > 0) {
    message.tool_calls = calls.map((call) => ({
      id: mapId(call.id),
      type: 'function',
      function: { name: call.name, arguments: JSON.stringify(call.input ?? {}) },
    }));
  }
  return message;
}

function userMessages(
  blocks: Exclude<ModelMessage['content'], string>,
  mapId: (id: string) => string,
): OpenAiMessage[] {
  const out: OpenAiMessage[] = [];
  let pending: ContentPart[] = [];
  const toolImages: { toolUseId: string; image: ImageBlock }[] = [];
  const flush = () => {
    if (pending.length === 0) return;
    const [only] = pending;
    out.push({
      role: 'user',
      content: pending.length === 1 && only?.type === 'text' ? only.text : pending,
    });
    pending = [];
  };
  for (const block of blocks) {
    if (block.type === 'text') pending.push({ type: 'text', text: block.text });
    else if (block.type === 'image') pending.push(imagePart(block));
    else if (block.type === 'tool_result') {
      flush();
      out.push({
        role: 'tool',
        tool_call_id: mapId(block.tool_use_id),
        content: toolResultText(block.content),
      });
      if (Array.isArray(block.content)) {
        for (const part of block.content) {
          if (part.type === 'image') toolImages.push({ toolUseId: block.tool_use_id, image: part });
        }
      }
    }
  }
  flush();
  if (toolImages.length > 0) {
    out.push({
      role: 'user',
      content: toolImages.flatMap(({ toolUseId, image }, index) => [
        {
          type: 'text' as const,
          text:
            index === 0
              ? `Screenshot returned by tool ${toolUseId}:`
              : `Additional screenshot returned by tool ${toolUseId}:`,
        },
        imagePart(image),
      ]),
    });
  }
  return out;
}

/** The request's messages, the system prompt first; tool-call ids fit the 64-character limit. */
export function toOpenAiMessages(messages: ModelMessage[], systemPrompt?: string): OpenAiMessage[] {
  const mapId = createToolCallIdMapper();
  const out: OpenAiMessage[] = [];
  if (systemPrompt) out.push({ role: 'system', content: systemPrompt });
  for (const message of messages) {
    if (typeof message.content === 'string') {
      out.push({ role: message.role, content: message.content });
    } else if (message.role === 'assistant') {
      out.push(assistantMessage(message.content, mapId));
    } else {
      out.push(...userMessages(message.content, mapId));
    }
  }
  return out;
}
