// The Anthropic Messages API: requests with prompt-caching marks, and its server-sent events.

import { shellFetch } from '../../lib/http';
import { finiteOrZero } from '../../lib/json-record';
import { createSseParser } from './stream-parsers';
import { modelIdsOf, readAnswer, underWatchdog } from './transport';
import type {
  ContentBlock,
  ModelMessage,
  ModelRequest,
  ProviderAdapter,
  ProviderEvent,
} from './types';
import { ModelRequestWatchdog, type WatchdogLimits } from './watchdog';

const ANTHROPIC_VERSION = '2023-06-01';
const DEFAULT_MAX_TOKENS = 8192;
const CACHE_MARK = { type: 'ephemeral' } as const;

export interface AnthropicAdapterOptions {
  baseUrl: string;
  apiKey: string;
  watchdogLimits?: WatchdogLimits;
}

type Json = Record<string, unknown>;

function markLastMessage(messages: ModelMessage[]): unknown[] {
  return messages.map((message, index) => {
    if (index !== messages.length - 1) return message;
    const { content } = message;
    if (typeof content === 'string') {
      if (content === '') return message;
      return { ...message, content: [{ type: 'text', text: content, cache_control: CACHE_MARK }] };
    }
    if (content.length === 0) return message;
    const blocks: (ContentBlock | Json)[] = [...content];
    blocks[blocks.length - 1] = { ...content[content.length - 1], cache_control: CACHE_MARK };
    return { ...message, content: blocks };
  });
}

export function anthropicRequestBody(request: ModelRequest): Json {
  const body: Json = {
    model: request.model,
    messages: markLastMessage(request.messages),
    max_tokens: request.maxOutputTokens ?? DEFAULT_MAX_TOKENS,
    stream: true,
  };
  if (request.systemPrompt) {
    body.system = [{ type: 'text', text: request.systemPrompt, cache_control: CACHE_MARK }];
  }
  const tools = request.tools ?? [];
  if (tools.length > 0) {
    body.tools = tools.map((tool, index) =>
      index === tools.length - 1 ? { ...tool, cache_control: CACHE_MARK } : tool,
    );
  }
  return body;
}

/** Turns the API's events into provider events, in order. */
export function createAnthropicEventReader(emit: (event: ProviderEvent) => void) {
  let startUsage = { input: 0, cacheRead: 0, cacheCreation: 0 };
  const toolBlocks = new Map<number, string>();
  let currentTool: string | undefined;
  let stopReason: string | undefined;
  let completed = false;

  const toolOf = (index: unknown) =>
    (typeof index === 'number' ? toolBlocks.get(index) : undefined) ?? currentTool;

  return (data: unknown) => {
    const event = data as Json;
    switch (event.type) {
      case 'message_start': {
        const usage = ((event.message as Json | undefined)?.usage ?? {}) as Json;
        startUsage = {
          input: finiteOrZero(usage.input_tokens),
          cacheRead: finiteOrZero(usage.cache_read_input_tokens),
          cacheCreation: finiteOrZero(usage.cache_creation_input_tokens),
        };
        break;
      }
      case 'content_block_start': {
        const block = (event.content_block ?? {}) as Json;
        if (block.type !== 'tool_use') break;
        const id = String(block.id);
        if (typeof event.index === 'number') toolBlocks.set(event.index, id);
        currentTool = id;
        emit({ type: 'tool_use_start', id, name: String(block.name) });
        break;
      }
      case 'content_block_delta': {
        const delta = (event.delta ?? {}) as Json;
        if (delta.type === 'text_delta') emit({ type: 'text_delta', delta: String(delta.text) });
        else if (delta.type === 'thinking_delta') {
          emit({ type: 'reasoning_delta', delta: String(delta.thinking) });
        } else if (delta.type === 'input_json_delta') {
          const id = toolOf(event.index);
          if (id !== undefined) {
            emit({ type: 'tool_use_delta', id, delta: String(delta.partial_json) });
          }
        }
        break;
      }
      case 'content_block_stop': {
        const id = toolOf(event.index);
        if (id === undefined) break;
        emit({ type: 'tool_use_end', id, input: {} });
        if (typeof event.index === 'number') toolBlocks.delete(event.index);
        if (currentTool === id) currentTool = undefined;
        break;
      }
      case 'message_delta': {
        const delta = (event.delta ?? {}) as Json;
        if (typeof delta.stop_reason === 'string') stopReason = delta.stop_reason;
        const usage = event.usage as Json | undefined;
        if (!usage || completed) break;
        const cacheRead =
          usage.cache_read_input_tokens === undefined
            ? startUsage.cacheRead
            : finiteOrZero(usage.cache_read_input_tokens);
        const cacheCreation =
          usage.cache_creation_input_tokens === undefined
            ? startUsage.cacheCreation
            : finiteOrZero(usage.cache_creation_input_tokens);
        const input =
          typeof usage.input_tokens === 'number' ? usage.input_tokens : startUsage.input;
        completed = true;
        emit({
          type: 'message_complete',
          finishReason: stopReason,
          usage: {
            input_tokens: input + cacheRead + cacheCreation,
            output_tokens: finiteOrZero(usage.output_tokens),
            cache_read_input_tokens: cacheRead,
            cache_creation_input_tokens: cacheCreation,
          },
        });
        break;
      }
      case 'message_stop':
        if (completed) break;
        completed = true;
        emit({ type: 'message_complete', finishReason: stopReason });
        break;
      case 'error': {
        const message = (event.error as Json | undefined)?.message;
        emit({ type: 'error', message: typeof message === 'string' ? message : 'Unknown error' });
        break;
      }
    }
  };
}

export function createAnthropicAdapter(options: AnthropicAdapterOptions): ProviderAdapter {
  const { baseUrl, apiKey } = options;
  const headers = {
    'x-api-key': apiKey,
    'anthropic-version': ANTHROPIC_VERSION,
    'anthropic-dangerous-direct-browser-access': 'true',
  };

  return {
    async stream(request) {
      const emit = request.onEvent;
      const watchdog = new ModelRequestWatchdog({
        baseUrl,
        callerSignal: request.signal,
        limits: options.watchdogLimits,
      });
      const emitError = (message: string) => emit({ type: 'error', message });
      await underWatchdog(watchdog, emitError, async () => {
        const response = await shellFetch(`${baseUrl}/v1/messages`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', ...headers },
          body: JSON.stringify(anthropicRequestBody(request)),
          signal: watchdog.signal,
        });
        if (!response.ok) {
          emitError(`Anthropic API error ${response.status}: ${await response.text()}`);
          return;
        }
        await readAnswer(response.body, watchdog, emit, (answer) =>
          createSseParser(
            createAnthropicEventReader(answer),
            (data) => (data as { type?: unknown } | null)?.type === 'message_stop',
          ),
        );
      });
    },

    async listModels() {
      const response = await shellFetch(`${baseUrl}/v1/models`, { headers });
      if (!response.ok) {
        const text = await response.text();
        throw new Error(`Anthropic API error ${response.status}: ${text || response.statusText}`);
      }
      return modelIdsOf(await response.json());
    },
  };
}
