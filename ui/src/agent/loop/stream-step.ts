// Streams one completion of a step, retrying transient failures and malformed tool calls.
import { isJsonRecord } from '../../lib/json-record';
import { errorMessage } from '../../lib/backend';
import type {
  ModelMessage,
  ModelRequest,
  ProviderAdapter,
  ProviderEvent,
} from '../../models/adapters/types';
import { ARGUMENTS_TOO_DEEP_MESSAGE, nestsTooDeep } from '../../models/adapters/stream-limits';
import type { ModelRequestTracker } from '../../models/tasks/request-tracker';
import type { ToolCall } from '../../tools/types';
import { withHiddenSecrets } from '../../tools/secret-inputs';
import { abortError, isAbortError, retryDelayMs, type Wait } from './cancellation';
import { appendErrorToAnswer, type AgentLoopEventSink } from './events';
import {
  isContextOverflowError,
  isMalformedToolCallError,
  isTransientProviderError,
} from './provider-errors';
import { plainProviderError } from './provider-error-text';
import { correctiveText, INVALID_TOOL_CALL_TEXT, MALFORMED_TOOL_CALL_TEXT } from './texts';

export const STREAM_ATTEMPTS = 5;

export interface StepOutput {
  text: string;
  calls: ToolCall[];
  finishReason: string | null;
  /** The provider said the prompt does not fit its context. */
  overflow: boolean;
}

export interface StreamStepInput {
  adapter: ProviderAdapter;
  request: Omit<ModelRequest, 'messages' | 'onEvent'>;
  messages: ModelMessage[];
  tracker: ModelRequestTracker;
  emit: AgentLoopEventSink;
  onUsage: (inputTokens: number, outputTokens: number) => void;
  wait: Wait;
}

class Attempt {
  text = '';
  calls: ToolCall[] = [];
  finishReason: string | null = null;
  overflow: string | null = null;
  streamed = false;
  malformed: string | null = null;
  heldTransient: string | null = null;
  failure: string | null = null;
  private readonly pending = new Map<string, { name: string; args: string }>();

  constructor(private readonly input: StreamStepInput) {}

  output(): StepOutput {
    return {
      text: this.text,
      calls: this.calls,
      finishReason: this.finishReason,
      overflow: this.overflow !== null,
    };
  }

  /** Shows an error in the answer in plain words and ends the request as failed with its detail. */
  report(message: string): void {
    this.failure ??= message;
    const shown = plainProviderError(message);
    if (shown !== message) console.warn(`[assistant] provider error: ${message}`);
    this.text = appendErrorToAnswer(this.text, shown);
    this.input.tracker.finish('failed', message);
    this.input.emit({ type: 'error', message: shown });
  }

  handle(event: ProviderEvent): void {
    switch (event.type) {
      case 'tool_use_start':
        this.pending.set(event.id, { name: event.name, args: '' });
        return;
      case 'tool_use_delta': {
        const call = this.pending.get(event.id);
        if (call) call.args += event.delta;
        else this.pending.set(event.id, { name: '', args: event.delta });
        return;
      }
      case 'tool_use_end':
        this.endCall(event.id, event.input);
        return;
      case 'error':
        if (isMalformedToolCallError(event.message)) this.malformed ??= event.message;
        else if (!this.streamed && isTransientProviderError(event.message))
          this.heldTransient = event.message;
        else {
          this.streamed = true;
          if (isContextOverflowError(event.message)) this.overflow ??= event.message;
          else this.report(event.message);
        }
        return;
      case 'text_delta':
        this.streamed = true;
        this.text += event.delta;
        this.input.emit({ type: 'text_delta', delta: event.delta });
        return;
      case 'reasoning_delta':
        this.streamed = true;
        this.input.emit({ type: 'reasoning_delta', delta: event.delta });
        return;
      case 'message_complete':
        this.streamed = true;
        this.finishReason = event.finishReason ?? this.finishReason;
        if (event.usage) {
          const { input_tokens: inputTokens, output_tokens: outputTokens } = event.usage;
          void this.input.tracker.recordUsage(event.usage);
          this.input.onUsage(inputTokens, outputTokens);
          this.input.emit({ type: 'usage', inputTokens, outputTokens });
        }
        return;
    }
  }

  private endCall(id: string, given: Record<string, unknown>): void {
    const pending = this.pending.get(id);
    this.pending.delete(id);
    if (nestsTooDeep(pending?.args ?? '')) {
      this.streamed = true;
      this.report(ARGUMENTS_TOO_DEEP_MESSAGE);
      return;
    }
    const input =
      isJsonRecord(given) && Object.keys(given).length > 0
        ? given
        : parseArguments(pending?.args ?? '');
    if (!input || !pending || pending.name.trim() === '') {
      this.malformed ??= MALFORMED_TOOL_CALL_TEXT;
      return;
    }
    const call: ToolCall = { id, name: pending.name, input };
    this.streamed = true;
    this.calls.push(call);
    // What the turn shows and stores of the call; the call itself runs with the real input.
    const shown = withHiddenSecrets(input);
    this.input.emit({ type: 'tool_call_start', toolCall: { ...call, input: shown } });
    this.input.emit({ type: 'tool_call_input', toolCallId: id, input: shown });
  }
}

function parseArguments(text: string): Record<string, unknown> | null {
  if (text.trim() === '') return {};
  try {
    const value: unknown = JSON.parse(text);
    return isJsonRecord(value) ? value : null;
  } catch {
    return null;
  }
}

/**
 * Streams with up to five attempts. Transient failures before any output and malformed tool
 * calls before any text or call are retried after a backoff; other errors in events are shown
 * in the answer; a thrown error that cannot be retried is rethrown. A context overflow is
 * answered as `overflow` for the caller to refit.
 */
export async function streamStepWithRetries(input: StreamStepInput): Promise<StepOutput> {
  const { signal } = input.request;
  let corrective: string | null = null;
  for (let attempt = 1; ; attempt++) {
    const state = new Attempt(input);
    const messages: ModelMessage[] =
      corrective === null
        ? input.messages
        : [...input.messages, { role: 'user', content: correctiveText(corrective) }];
    corrective = null;
    let thrown: { error: unknown } | null = null;
    try {
      await input.adapter.stream({
        ...input.request,
        messages,
        onEvent: (event) => state.handle(event),
      });
    } catch (error) {
      thrown = { error };
    }
    if (signal?.aborted || (thrown && isAbortError(thrown.error))) {
      input.tracker.finish('aborted');
      throw thrown && isAbortError(thrown.error) ? thrown.error : abortError();
    }
    const last = attempt === STREAM_ATTEMPTS;
    if (thrown) {
      const text = errorMessage(thrown.error);
      if (isContextOverflowError(text)) {
        input.tracker.finish('failed', text);
        return { ...state.output(), overflow: true };
      }
      if (isMalformedToolCallError(text)) state.malformed ??= text;
      else if (state.streamed || !isTransientProviderError(text) || last) {
        if (!state.streamed && isTransientProviderError(text)) {
          state.report(text);
          return state.output();
        }
        input.tracker.finish('failed', text);
        throw thrown.error;
      } else {
        await input.wait(retryDelayMs(attempt), signal);
        continue;
      }
    }
    if (state.malformed !== null) {
      if (state.text === '' && state.calls.length === 0 && !last) {
        corrective = state.malformed;
        await input.wait(retryDelayMs(attempt), signal);
        continue;
      }
      state.report(INVALID_TOOL_CALL_TEXT);
      return state.output();
    }
    if (state.heldTransient !== null && !state.streamed) {
      if (last) {
        state.report(state.heldTransient);
        return state.output();
      }
      await input.wait(retryDelayMs(attempt), signal);
      continue;
    }
    if (state.overflow !== null) input.tracker.finish('failed', state.overflow);
    else if (state.failure === null) input.tracker.finish('completed');
    return state.output();
  }
}
