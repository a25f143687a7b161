// Neutral messages to the Ollama chat form: images travel as Base64 lists, tool results as
// "tool" messages named after their call.

import { toolResultText } from './tool-result-text';
import type { ModelMessage } from './types';

export interface OllamaMessage {
  role: 'system' | 'user' | 'assistant' | 'tool';
  content: string;
  images?: string[];
  tool_calls?: {
    type: 'function';
    function: { index: number; name: string; arguments: unknown };
  }[];
  tool_name?: string;
}

export function toOllamaMessages(messages: ModelMessage[], systemPrompt?: string): OllamaMessage[] {
  const out: OllamaMessage[] = [];
  const toolNames = new Map<string, string>();
  if (systemPrompt) out.push({ role: 'system', content: systemPrompt });

  for (const message of messages) {
    const { role, content } = message;
    if (typeof content === 'string') {
      out.push({ role, content });
      continue;
    }
    if (role === 'assistant') {
      const text = content
        .flatMap((block) => (block.type === 'text' ? [block.text] : []))
        .join('\n');
      const calls = content.flatMap((block) => (block.type === 'tool_use' ? [block] : []));
      for (const call of calls) toolNames.set(call.id, call.name);
      if (text === '' && calls.length === 0) continue;
      const converted: OllamaMessage = { role, content: text };
      if (calls.length > 0) {
        converted.tool_calls = calls.map((call, index) => ({
          type: 'function',
          function: { index, name: call.name, arguments: call.input },
        }));
      }
      out.push(converted);
      continue;
    }

    let texts: string[] = [];
    let images: string[] = [];
    const flush = () => {
      if (texts.length === 0 && images.length === 0) return;
      const converted: OllamaMessage = {
        role: 'user',
        content: texts.length > 0 ? texts.join('\n') : 'Attached image.',
      };
      if (images.length > 0) converted.images = images;
      out.push(converted);
      texts = [];
      images = [];
    };
    for (const block of content) {
      if (block.type === 'text') texts.push(block.text);
      else if (block.type === 'image') {
        if (block.source.data.trim() !== '') images.push(block.source.data);
      } else if (block.type === 'tool_result') {
        flush();
        const result: OllamaMessage = { role: 'tool', content: toolResultText(block.content) };
        const name = toolNames.get(block.tool_use_id);
        if (name !== undefined) result.tool_name = name;
        out.push(result);
        const resultImages = Array.isArray(block.content)
          ? block.content.flatMap((part) =>
              part.type === 'image' && part.source.data.trim() !== '' ? [part.source.data] : [],
            )
          : [];
        if (resultImages.length > 0) {
          out.push({
            role: 'user',
            content: `Screenshot returned by tool ${block.tool_use_id}.`,
            images: resultImages,
          });
        }
      }
    }
    flush();
  }
  return out;
}
