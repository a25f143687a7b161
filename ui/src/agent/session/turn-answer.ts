// What one turn produced, gathered from the loop's events: the answer text, the reasoning, the
// tool calls as the turn saw them and the token counts.
import { appendErrorToAnswer } from '../loop/events';
import { plainProviderError } from '../loop/provider-error-text';
import type { StoredToolCall } from '../prompt/stored-rows';
import type { TurnEvent } from '../assistant/live-answer';

export const RESPONSE_STOPPED_TEXT = 'The response stopped before finishing.';
export const TOOL_STOPPED_TEXT = 'Tool stopped before returning a result.';

const OPEN_STATUSES = new Set(['pending', 'executing']);

/** What the answer says when the loop failed with `message`. */
export function loopFailureText(message: string): string {
  const cause = plainProviderError(message).trim();
  return cause === '' ? RESPONSE_STOPPED_TEXT : `${RESPONSE_STOPPED_TEXT} ${cause}`;
}

export class TurnAnswer {
  text = '';
  reasoning = '';
  toolCalls: StoredToolCall[] = [];
  /** The first non-zero input count the provider reported. */
  firstInputTokens: number | null = null;
  lastUsage: { inputTokens: number; outputTokens: number } | null = null;

  apply(event: TurnEvent): void {
    switch (event.type) {
      case 'text_delta':
        this.text += event.delta;
        break;
      case 'text_retract':
        this.text = this.text.slice(0, Math.max(0, this.text.length - event.chars));
        break;
      case 'reasoning_delta':
        this.reasoning += event.delta;
        break;
      case 'error':
        this.text = appendErrorToAnswer(this.text, event.message);
        break;
      case 'usage':
        if (event.inputTokens > 0 && this.firstInputTokens === null)
          this.firstInputTokens = event.inputTokens;
        if (event.inputTokens > 0 || event.outputTokens > 0) {
          this.lastUsage = { inputTokens: event.inputTokens, outputTokens: event.outputTokens };
        }
        break;
      case 'tool_call_start':
        if (!this.toolCalls.some((call) => call.id === event.toolCall.id)) {
          const { id, name, input } = event.toolCall;
          this.toolCalls.push({ id, name, input, status: 'pending' });
        }
        break;
      case 'tool_call_input':
        this.change(event.toolCallId, (call) => ({ ...call, input: event.input }));
        break;
      case 'tool_executing':
        this.change(event.toolCallId, (call) => ({ ...call, status: 'executing' }));
        break;
      case 'tool_output':
        this.change(event.toolCallId, (call) => ({ ...call, result: event.output }));
        break;
      case 'tool_result':
        this.change(event.toolCallId, (call) => ({
          ...call,
          status: event.isError ? 'failed' : 'completed',
          result: event.result,
          isError: event.isError,
          metadata: event.metadata ?? call.metadata ?? null,
        }));
        break;
      case 'tool_metadata_update':
        this.change(event.toolCallId, (call) => ({ ...call, metadata: event.metadata }));
        break;
    }
  }

  /** Marks every pending or executing call failed with `result`. */
  failOpenCalls(result: string): void {
    this.toolCalls = this.toolCalls.map((call) =>
      OPEN_STATUSES.has(call.status) ? { ...call, status: 'failed', result, isError: true } : call,
    );
  }

  /** The loop failed: open calls and the answer carry the error. */
  recordFailure(message: string): void {
    const cause = message.trim();
    this.failOpenCalls(cause === '' ? TOOL_STOPPED_TEXT : `${TOOL_STOPPED_TEXT} ${cause}`);
    const sentence = loopFailureText(message);
    if (this.text.includes(sentence)) return;
    this.text = appendErrorToAnswer(this.text, sentence);
  }

  get isEmpty(): boolean {
    return this.text === '' && this.reasoning === '' && this.toolCalls.length === 0;
  }

  private change(id: string, update: (call: StoredToolCall) => StoredToolCall): void {
    this.toolCalls = this.toolCalls.map((call) => (call.id === id ? update(call) : call));
  }
}
