// A provider adapter that answers each request with the next scripted event sequence.
import type {
  ModelRequest,
  ModelUsage,
  ProviderAdapter,
  ProviderEvent,
} from '../../src/models/adapters/types';

/** A scripted answer: events to emit, or a function that plays the request itself. */
export type ScriptedResponse = ProviderEvent[] | ((request: ModelRequest) => Promise<void> | void);

export class ScriptedAdapter implements ProviderAdapter {
  /** Every request as it was sent, messages copied at that moment. */
  readonly requests: ModelRequest[] = [];
  private readonly responses: ScriptedResponse[];

  constructor(responses: ScriptedResponse[]) {
    this.responses = [...responses];
  }

  async stream(request: ModelRequest): Promise<void> {
    this.requests.push({ ...request, messages: structuredClone(request.messages) });
    const response = this.responses.shift();
    if (!response) throw new Error('The script has no answer left');
    if (typeof response === 'function') await response(request);
    else for (const event of response) request.onEvent(event);
  }

  async listModels(): Promise<string[]> {
    return [];
  }

  get remaining(): number {
    return this.responses.length;
  }
}

export const text = (delta: string): ProviderEvent => ({ type: 'text_delta', delta });

export const done = (finishReason = 'end_turn', usage?: ModelUsage): ProviderEvent => ({
  type: 'message_complete',
  finishReason,
  ...(usage ? { usage } : {}),
});

export const usage = (input: number, output: number): ModelUsage => ({
  input_tokens: input,
  output_tokens: output,
});

/** A complete tool call whose arguments arrive as one JSON delta. */
export function toolCall(
  id: string,
  name: string,
  input: Record<string, unknown> = {},
): ProviderEvent[] {
  return [
    { type: 'tool_use_start', id, name },
    { type: 'tool_use_delta', id, delta: JSON.stringify(input) },
    { type: 'tool_use_end', id, input: {} },
  ];
}

export function abortErrorLike(): Error {
  const error = new Error('Request cancelled');
  error.name = 'AbortError';
  return error;
}

/** A response that emits `events`, then waits until the request is cancelled and rejects. */
export function hangAfter(events: ProviderEvent[], started?: () => void): ScriptedResponse {
  return (request) =>
    new Promise<void>((_, reject) => {
      for (const event of events) request.onEvent(event);
      request.signal?.addEventListener('abort', () => reject(abortErrorLike()), { once: true });
      started?.();
    });
}
