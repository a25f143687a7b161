// The Ollama chat API. When the webview's request cannot reach the server (or is refused with
// 403), the backend asks it instead and the single answer is reported like one stream line.

import { invokeOptional } from '../../lib/optional-command';
import { shellFetch, type ShellResponse } from '../../lib/http';
import { finiteOrZero } from '../../lib/json-record';
import { functionTools } from './function-tools';
import { toOllamaMessages } from './ollama-messages';
import { ARGUMENTS_TOO_DEEP_MESSAGE, nestsTooDeep } from './stream-limits';
import { createLineParser } from './stream-parsers';
import { isConnectionFailure, readAnswer, underWatchdog } from './transport';
import type { ModelRequest, ProviderAdapter, ProviderEvent } from './types';
import { ModelRequestWatchdog, type WatchdogLimits } from './watchdog';

export interface OllamaAdapterOptions {
  baseUrl: string;
  watchdogLimits?: WatchdogLimits;
}

type Json = Record<string, unknown>;

const cannotConnectText = (baseUrl: string) =>
  `Cannot connect to Ollama at ${baseUrl}. Make sure Ollama is running (ollama serve).`;

/** Ollama's failures in words the user can act on. */
export function ollamaFailureText(error: unknown, baseUrl: string): string {
  const text =
    typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
  if (isConnectionFailure(text)) return cannotConnectText(baseUrl);
  if (text.includes('not allowed on the configured scope')) {
    return `URL not allowed: ${baseUrl}. Check your Ollama base URL in provider settings.`;
  }
  return text;
}

export function ollamaRequestBody(request: ModelRequest, stream: boolean): Json {
  const body: Json = {
    model: request.model,
    messages: toOllamaMessages(request.messages, request.systemPrompt),
    stream,
  };
  const window = request.contextWindowTokens;
  if (typeof window === 'number' && Number.isFinite(window) && window > 0) {
    body.options = { num_ctx: Math.round(window) };
  }
  const tools = request.tools ?? [];
  if (tools.length > 0) body.tools = functionTools(tools);
  return body;
}

/** The call's input; null when its text nests too deep to be parsed. */
function toolInput(args: unknown): Record<string, unknown> | null {
  if (typeof args === 'string') {
    if (nestsTooDeep(args)) return null;
    let parsed: unknown;
    try {
      parsed = JSON.parse(args);
    } catch {
      return {};
    }
    return toolInput(parsed);
  }
  return args && typeof args === 'object' && !Array.isArray(args) ? (args as Json) : {};
}

/** One line of the stream (or the single answer) as provider events. */
export function emitOllamaLine(
  value: unknown,
  emit: (event: ProviderEvent) => void,
  completes: boolean,
) {
  const line = (value ?? {}) as Json;
  if (typeof line.error === 'string') {
    emit({ type: 'error', message: line.error });
    return;
  }
  const message = (line.message ?? {}) as Json;
  if (typeof message.content === 'string' && message.content !== '') {
    emit({ type: 'text_delta', delta: message.content });
  }
  if (Array.isArray(message.tool_calls)) {
    for (const call of message.tool_calls) {
      const fn = ((call as Json | null)?.function ?? {}) as Json;
      const input = toolInput(fn.arguments);
      if (input === null) {
        emit({ type: 'error', message: ARGUMENTS_TOO_DEEP_MESSAGE });
        continue;
      }
      const id = crypto.randomUUID();
      emit({ type: 'tool_use_start', id, name: String(fn.name ?? '') });
      emit({ type: 'tool_use_end', id, input });
    }
  }
  if (completes) {
    emit({
      type: 'message_complete',
      usage: {
        input_tokens: finiteOrZero(line.prompt_eval_count),
        output_tokens: finiteOrZero(line.eval_count),
      },
    });
  }
}

/** Ollama's last line of a stream says it is done. */
const isLastLine = (line: unknown) => (line as Json | null)?.done === true;

export function createOllamaAdapter(options: OllamaAdapterOptions): ProviderAdapter {
  const { baseUrl } = options;

  const askBackend = async (request: ModelRequest) => {
    const emit = request.onEvent;
    try {
      // A backend without the command cannot reach Ollama either.
      const answer = await invokeOptional('chat_ollama', {
        baseUrl,
        request: ollamaRequestBody(request, false),
      });
      if (request.signal?.aborted) return;
      if (answer === undefined) emit({ type: 'error', message: cannotConnectText(baseUrl) });
      else emitOllamaLine(answer, emit, answer?.done !== false);
    } catch (error) {
      if (request.signal?.aborted) return;
      emit({ type: 'error', message: ollamaFailureText(error, baseUrl) });
    }
  };

  return {
    async stream(request) {
      const emit = request.onEvent;
      const emitError = (message: string) => emit({ type: 'error', message });
      const watchdog = new ModelRequestWatchdog({
        baseUrl,
        callerSignal: request.signal,
        forceLocal: true,
        limits: options.watchdogLimits,
      });
      let response: ShellResponse;
      try {
        response = await shellFetch(`${baseUrl}/api/chat`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(ollamaRequestBody(request, true)),
          signal: watchdog.signal,
        });
      } catch {
        const timedOut = watchdog.timeoutMessage;
        watchdog.dispose();
        if (timedOut !== undefined) emitError(timedOut);
        else await askBackend(request);
        return;
      }
      if (response.status === 403) {
        watchdog.dispose();
        response.body?.cancel().catch(() => undefined);
        await askBackend(request);
        return;
      }
      await underWatchdog(watchdog, emitError, async () => {
        if (!response.ok) {
          emitError(`Ollama error ${response.status}: ${await response.text()}`);
          return;
        }
        await readAnswer(response.body, watchdog, emit, (answer) =>
          createLineParser((line) => emitOllamaLine(line, answer, isLastLine(line)), isLastLine),
        );
      });
    },

    async listModels() {
      let models: string[] | undefined;
      try {
        models = await invokeOptional('list_ollama_models', { baseUrl });
      } catch (error) {
        throw new Error(ollamaFailureText(error, baseUrl));
      }
      if (models === undefined) throw new Error(cannotConnectText(baseUrl));
      return models;
    },
  };
}
