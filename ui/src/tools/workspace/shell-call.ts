// One `shell` call on the host or in a container: its session, streamed output shown live in the
// chat, cancellation, and the result with the folder the shell ended in.
import { type BackendToolResult, invokeAbortable } from '../backend-tool-call';
import type { JsonObject, ToolCall, ToolCallResult, ToolExecutionContext } from '../types';
import { cleanShellOutput, splitCwdMarker } from './shell-output';
import { keepShellFolder } from './workspace-scope';
import type { ShellStateWriter } from './shell-session-state';

export interface ShellCallPlan {
  /** `tool_shell` or `container_exec`. */
  command: string;
  /** The command's own arguments besides the session, timeout, output and tracking ones. */
  args: Record<string, unknown>;
  /** Set for a container agent; also sent with the cancel command. */
  botId?: string;
  /** Host calls report and total the Context Saver's savings. */
  countsContextSaver: boolean;
  /** The session's stored shell folder before the call; it is not written again unchanged. */
  storedFolder: string | null;
}

const textsOf = (value: unknown): string[] =>
  Array.isArray(value)
    ? value.filter((entry): entry is string => typeof entry === 'string' && entry !== '')
    : [];

const CONTEXT_SAVER_KEYS = [
  'optimized',
  'optimized_commands',
  'estimated_input_tokens',
  'estimated_output_tokens',
  'estimated_saved_tokens',
  'avg_savings_pct',
] as const;

function contextSaverOf(answer: BackendToolResult): Record<string, unknown> | null {
  const stats = answer.metadata?.context_saver;
  if (typeof stats !== 'object' || stats === null) return null;
  const record = stats as Record<string, unknown>;
  return Object.fromEntries(CONTEXT_SAVER_KEYS.map((key) => [key, record[key]]));
}

/** Shows each streamed view of the output (all of it so far), cleaned, as the call's result. */
function liveOutput(call: ToolCall, context: ToolExecutionContext): (output: string) => void {
  return (output) => {
    const cleaned = cleanShellOutput(splitCwdMarker(output).output);
    context.onEvent?.({ type: 'tool_output', toolCallId: call.id, output: cleaned });
  };
}

export async function runShellCall(
  call: ToolCall,
  context: ToolExecutionContext,
  plan: ShellCallPlan,
  storeOutcome: ShellStateWriter,
): Promise<ToolCallResult> {
  const sessionId = context.sessionId ?? `adhoc-shell-${call.id}-${crypto.randomUUID()}`;
  const args: Record<string, unknown> = {
    ...(plan.botId !== undefined ? { botId: plan.botId } : {}),
    ...plan.args,
    sessionId,
    timeoutMs: call.input.timeout_ms,
    outputEventId: `shell-${call.id}-${crypto.randomUUID()}`,
    ephemeralSession: !context.sessionId,
  };
  if (context.trackFileChanges) args.trackFileChanges = true;
  if (call.input.run_in_background === true) args.runInBackground = true;
  const cancelArgs = plan.botId !== undefined ? { sessionId, botId: plan.botId } : { sessionId };
  const answer = await invokeAbortable(plan.command, args, {
    signal: context.signal,
    outputEventId: args.outputEventId as string,
    onOutput: liveOutput(call, context),
    cancel: { command: 'cancel_shell_session', args: cancelArgs },
  });

  const { output, cwd } = splitCwdMarker(answer.output ?? '');
  const metadata: JsonObject = {};
  if (cwd) metadata.shellCwd = cwd;
  const changedFiles = textsOf(answer.metadata?.changed_files);
  if (changedFiles.length > 0) metadata.changedFiles = changedFiles;
  const contextSaver = plan.countsContextSaver ? contextSaverOf(answer) : null;
  if (contextSaver) metadata.contextSaver = contextSaver;
  // The turn's next calls need the folder, not the stored row: the write is not awaited (a read
  // of the session waits for its transaction), and the turn keeps the folder meanwhile.
  const { sessionId: storedSession, reads } = context;
  if (storedSession && (contextSaver || (cwd && cwd !== plan.storedFolder))) {
    const keep = () => {
      if (cwd) keepShellFolder(reads, storedSession, cwd);
    };
    keep();
    storeOutcome(storedSession, { cwd, contextSaver }).then(keep, (error: unknown) =>
      console.error('[tools] failed to store the shell folder', error),
    );
  }
  const result: ToolCallResult = {
    toolCallId: call.id,
    content: cleanShellOutput(output),
    isError: !answer.success,
  };
  if (Object.keys(metadata).length > 0) result.metadata = metadata;
  return result;
}
