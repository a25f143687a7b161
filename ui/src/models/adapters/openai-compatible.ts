// OpenAI-compatible chat completions (OpenAI, OpenRouter, OpenCode, llama.cpp and MLX servers).

import { shellFetch } from '../../lib/http';
import { finiteOrZero } from '../../lib/json-record';
import { functionTools } from './function-tools';
import { toOpenAiMessages } from './openai-messages';
import { ARGUMENTS_TOO_DEEP_MESSAGE, nestsTooDeep } from './stream-limits';
import { createSseParser, type StreamParser } from './stream-parsers';
import {
  failureText,
  isConnectionFailure,
  modelIdsOf,
  readAnswer,
  underWatchdog,
} from './transport';
import type { ModelRequest, ModelUsage, ProviderAdapter, ProviderEvent } from './types';
import { ModelRequestWatchdog, type WatchdogLimits } from './watchdog';

export const MALFORMED_TOOL_CALL_MESSAGE =
  'The model returned malformed tool call arguments that could not be parsed. code=malformed_tool_call';

export interface OpenAiCompatibleOptions {
  baseUrl: string;
  apiKey: string;
  /** Sent with every request, after the authorization. */
  extraHeaders?: Record<string, string>;
  /** Model ids left out of `listModels`, compared trimmed and in lower case. */
  hiddenModelIds?: string[];
  watchdogLimits?: WatchdogLimits;
}

type Json = Record<string, unknown>;

/** The base URL when it ends in a version segment ("/v1", "/v4"), else the base URL plus "/v1". */
export function openAiApiRoot(baseUrl: string): string {
  return /\/v\d+$/.test(baseUrl) ? baseUrl : `${baseUrl}/v1`;
}

export function openAiRequestBody(request: ModelRequest, withStreamOptions: boolean): Json {
  const body: Json = {
    model: request.model,
    messages: toOpenAiMessages(request.messages, request.systemPrompt),
    stream: true,
  };
  if (withStreamOptions) body.stream_options = { include_usage: true };
  const format = request.responseFormat;
  if (format) {
    body.response_format = {
      type: 'json_schema',
      json_schema: { name: format.name, strict: format.strict === true, schema: format.schema },
    };
  }
  const tools = request.tools ?? [];
  if (tools.length > 0) body.tools = functionTools(tools);
  return body;
}

function streamErrorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object') {
    const { message, type, code } = error as Json;
    const parts: string[] = [];
    if (message !== undefined && message !== null) parts.push(String(message));
    if (type !== undefined && type !== null) parts.push(`type=${String(type)}`);
    if (code !== undefined && code !== null) parts.push(`code=${String(code)}`);
    if (parts.length > 0) return parts.join(' ');
  }
  return 'Unknown provider stream error';
}

/** Turns the stream's chunks into provider events; `finish` is called at the end of the body. */
export function createOpenAiStreamReader(emit: (event: ProviderEvent) => void) {
  const calls = new Map<string, { name: string; args: string }>();
  const idByIndex = new Map<number, string>();
  let usage: ModelUsage | undefined;
  let finishReason: string | undefined;
  let completed = false;
  let callsEnded = false;

  const complete = () => {
    if (completed) return;
    completed = true;
    emit({ type: 'message_complete', finishReason, usage });
  };

  const endCalls = () => {
    if (callsEnded) return;
    callsEnded = true;
    for (const [id, call] of calls) {
      if (nestsTooDeep(call.args)) {
        emit({ type: 'error', message: ARGUMENTS_TOO_DEEP_MESSAGE });
        continue;
      }
      let input: unknown;
      try {
        input = JSON.parse(call.args === '' ? '{}' : call.args);
      } catch {
        emit({ type: 'error', message: MALFORMED_TOOL_CALL_MESSAGE });
        continue;
      }
      emit({ type: 'tool_use_end', id, input: input as Record<string, unknown> });
    }
  };

  const readToolCalls = (entries: unknown[]) => {
    entries.forEach((raw, position) => {
      const entry = raw as Json;
      const index = typeof entry.index === 'number' ? entry.index : position;
      const fn = (entry.function ?? {}) as Json;
      const id = typeof entry.id === 'string' && entry.id !== '' ? entry.id : idByIndex.get(index);
      if (id === undefined) return;
      if (typeof entry.id === 'string' && typeof fn.name === 'string' && !calls.has(id)) {
        calls.set(id, { name: fn.name, args: '' });
        idByIndex.set(index, id);
        emit({ type: 'tool_use_start', id, name: fn.name });
      }
      const call = calls.get(id);
      if (call && typeof fn.arguments === 'string' && fn.arguments !== '') {
        call.args += fn.arguments;
        emit({ type: 'tool_use_delta', id, delta: fn.arguments });
      }
    });
  };

  return {
    chunk(data: unknown) {
      const chunk = data as Json;
      if (chunk.error !== undefined && chunk.error !== null) {
        emit({ type: 'error', message: streamErrorText(chunk.error) });
        return;
      }
      if (chunk.usage && typeof chunk.usage === 'object') {
        const reported = chunk.usage as Json;
        usage = {
          input_tokens: finiteOrZero(reported.prompt_tokens),
          output_tokens: finiteOrZero(reported.completion_tokens),
        };
      }
      const choices = Array.isArray(chunk.choices) ? chunk.choices : [];
      if (choices.length === 0) {
        if (usage && finishReason !== undefined) complete();
        return;
      }
      const choice = choices[0] as Json;
      const delta = (choice.delta ?? {}) as Json;
      if (typeof delta.reasoning_content === 'string' && delta.reasoning_content !== '') {
        emit({ type: 'reasoning_delta', delta: delta.reasoning_content });
      }
      if (typeof delta.content === 'string' && delta.content !== '') {
        emit({ type: 'text_delta', delta: delta.content });
      }
      if (Array.isArray(delta.tool_calls)) readToolCalls(delta.tool_calls);
      if (typeof choice.finish_reason === 'string' && choice.finish_reason !== '') {
        finishReason = choice.finish_reason;
        endCalls();
        if (usage) complete();
      }
    },
    finish() {
      if (finishReason !== undefined || usage) complete();
    },
  };
}

/** The SSE body read into provider events; the stream reader finishes after the last event. */
function openAiStreamParser(emit: (event: ProviderEvent) => void): StreamParser {
  const reader = createOpenAiStreamReader(emit);
  const sse = createSseParser(reader.chunk);
  return {
    push: (bytes) => sse.push(bytes),
    finish() {
      sse.finish();
      reader.finish();
    },
    get ended() {
      return sse.ended;
    },
  };
}

// A server that does not know stream_options says so in a 4xx body naming it.
function rejectsStreamOptions(status: number, body: string): boolean {
  if (status < 400 || status > 499) return false;
  const text = body.toLowerCase();
  if (!text.includes('stream_options') && !text.includes('include_usage')) return false;
  return [
    'unknown',
    'unrecognized',
    'unsupported',
    'not supported',
    'unexpected',
    'invalid',
    'extra',
  ].some((word) => text.includes(word));
}

export function createOpenAiCompatibleAdapter(options: OpenAiCompatibleOptions): ProviderAdapter {
  const { baseUrl } = options;
  const root = openAiApiRoot(baseUrl);
  const apiKey = options.apiKey.trim();
  const headers: Record<string, string> = {
    ...(apiKey ? { Authorization: `Bearer ${apiKey}` } : {}),
    ...options.extraHeaders,
  };
  const hidden = new Set((options.hiddenModelIds ?? []).map((id) => id.trim().toLowerCase()));

  return {
    async stream(request) {
      const emit = request.onEvent;
      const emitError = (message: string) => emit({ type: 'error', message });
      const watchdog = new ModelRequestWatchdog({
        baseUrl,
        callerSignal: request.signal,
        limits: options.watchdogLimits,
      });
      const send = (withStreamOptions: boolean) =>
        shellFetch(`${root}/chat/completions`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', ...headers },
          body: JSON.stringify(openAiRequestBody(request, withStreamOptions)),
          signal: watchdog.signal,
        });

      // A request that gets no response is reported as an event, never thrown.
      const sendOrReport = async (withStreamOptions: boolean) => {
        try {
          return await send(withStreamOptions);
        } catch (error) {
          const timedOut = watchdog.timeoutMessage;
          const text = timedOut ?? failureText(error);
          emitError(
            timedOut === undefined && isConnectionFailure(text)
              ? `Cannot connect to the provider at ${baseUrl}. Check your connection and base URL.`
              : text,
          );
          return undefined;
        }
      };

      await underWatchdog(watchdog, emitError, async () => {
        let response = await sendOrReport(true);
        if (!response) return;
        if (!response.ok) {
          const body = await response.text();
          if (!rejectsStreamOptions(response.status, body)) {
            emitError(`OpenAI API error ${response.status}: ${body}`);
            return;
          }
          response = await sendOrReport(false);
          if (!response) return;
          if (!response.ok) {
            emitError(`OpenAI API error ${response.status}: ${await response.text()}`);
            return;
          }
        }
        await readAnswer(response.body, watchdog, emit, openAiStreamParser);
      });
    },

    async listModels() {
      const response = await shellFetch(`${root}/models`, { headers });
      if (!response.ok) {
        const text = await response.text();
        throw new Error(`OpenAI API error ${response.status}: ${text || response.statusText}`);
      }
      return modelIdsOf(await response.json()).filter((id) => !hidden.has(id.trim().toLowerCase()));
    },
  };
}
