// Calls of the backend's tool commands: cancellable, with streamed output, and their shared
// answer turned into a result.
import { invokeUnlisted, listenInPage, type UnlistenFn } from '../lib/backend';
import { abortError } from '../lib/errors';
import type { JsonObject, ToolCallResult } from './types';

export const TOOL_OUTPUT_EVENT = 'tool-shell-output';

/** The answer of every backend tool command. */
export interface BackendToolResult {
  success: boolean;
  output: string;
  metadata?: JsonObject | null;
}

export interface AbortableInvokeOptions {
  signal?: AbortSignal;
  /** Streams the `output` of `tool-shell-output` events whose `id` is this. */
  outputEventId?: string;
  onOutput?: (output: string) => void;
  /** Fired when the call is cancelled; its own failure is ignored. */
  cancel?: { command: string; args: Record<string, unknown> };
}

/**
 * Invokes a long-running command. Cancellation rejects at once with an abort error (and fires the
 * cancel command); a signal that is already aborted rejects before anything is sent.
 */
export async function invokeAbortable(
  command: string,
  args: Record<string, unknown>,
  options: AbortableInvokeOptions = {},
): Promise<BackendToolResult> {
  const { signal, outputEventId, onOutput, cancel } = options;
  if (signal?.aborted) throw abortError();
  let unlisten: UnlistenFn | undefined;
  let onAbort: (() => void) | undefined;
  try {
    if (outputEventId !== undefined && onOutput) {
      // One listener serves every call of the page: a call sends nothing to hear its output.
      unlisten = await listenInPage<{ id?: unknown; output?: unknown }>(
        TOOL_OUTPUT_EVENT,
        (payload) => {
          if (payload?.id === outputEventId && typeof payload.output === 'string')
            onOutput(payload.output);
        },
      );
    }
    const aborted = new Promise<never>((_, reject) => {
      onAbort = () => {
        if (cancel) invokeUnlisted(cancel.command, cancel.args).catch(() => undefined);
        reject(abortError());
      };
      if (signal?.aborted) onAbort();
      else signal?.addEventListener('abort', onAbort, { once: true });
    });
    const answer = invokeUnlisted(command, args) as Promise<BackendToolResult>;
    return await Promise.race([answer, aborted]);
  } finally {
    if (onAbort) signal?.removeEventListener('abort', onAbort);
    unlisten?.();
  }
}

/** Maps a backend answer: content is its output, an error when it did not succeed. */
export function resultFromBackend(
  toolCallId: string,
  answer: BackendToolResult,
  metadataKeys: Readonly<Record<string, string>> = {},
): ToolCallResult {
  const result: ToolCallResult = { toolCallId, content: answer.output, isError: !answer.success };
  const metadata: JsonObject = {};
  for (const [from, to] of Object.entries(metadataKeys)) {
    const value = answer.metadata?.[from];
    if (value !== undefined && value !== null) metadata[to] = value;
  }
  if (Object.keys(metadata).length > 0) result.metadata = metadata;
  return result;
}
