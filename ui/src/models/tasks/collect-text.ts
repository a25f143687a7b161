// Streams one request without tools and collects its answer text, recording usage as it comes.
import { errorMessage } from '../../lib/backend';
import type {
  ModelMessage,
  ProviderAdapter,
  ProviderEvent,
  ResponseFormat,
} from '../adapters/types';
import type { ModelRequestTracker } from './request-tracker';

export interface TextRequest {
  model: string;
  messages: ModelMessage[];
  systemPrompt?: string;
  maxOutputTokens?: number;
  responseFormat?: ResponseFormat;
  signal?: AbortSignal;
}

export interface CollectedText {
  text: string;
  reasoning: string;
  /** The first `error` event of the stream, when there was one. */
  error: string | null;
  finishReason: string | null;
  usage: { inputTokens: number; outputTokens: number };
}

/**
 * Runs one streamed request and ends the tracker: "failed" on an error event or a throw,
 * "aborted" when the signal fired, else "completed". A thrown error is rethrown.
 */
export async function collectModelText(
  adapter: ProviderAdapter,
  request: TextRequest,
  tracker: ModelRequestTracker,
  /** Sees every event of the stream as it comes. */
  onEvent?: (event: ProviderEvent) => void,
): Promise<CollectedText> {
  const collected: CollectedText = {
    text: '',
    reasoning: '',
    error: null,
    finishReason: null,
    usage: { inputTokens: 0, outputTokens: 0 },
  };
  try {
    await adapter.stream({
      ...request,
      tools: [],
      onEvent: (event) => {
        switch (event.type) {
          case 'text_delta':
            collected.text += event.delta;
            break;
          case 'reasoning_delta':
            collected.reasoning += event.delta;
            break;
          case 'message_complete':
            collected.finishReason = event.finishReason ?? collected.finishReason;
            if (event.usage) {
              collected.usage.inputTokens += event.usage.input_tokens;
              collected.usage.outputTokens += event.usage.output_tokens;
              void tracker.recordUsage(event.usage);
            }
            break;
          case 'error':
            collected.error ??= event.message;
            break;
          default:
            break;
        }
        onEvent?.(event);
      },
    });
  } catch (error) {
    tracker.finish(request.signal?.aborted ? 'aborted' : 'failed', errorMessage(error));
    throw error;
  }
  if (collected.error !== null) tracker.finish('failed', collected.error);
  else tracker.finish(request.signal?.aborted ? 'aborted' : 'completed');
  return collected;
}
