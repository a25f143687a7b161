// Calls of the backend's tool commands from the workspace executors, answered as results.
import { invokeUnlisted } from '../../lib/backend';
import { type BackendToolResult, invokeAbortable, resultFromBackend } from '../backend-tool-call';
import type { ToolCall, ToolCallResult, ToolExecutionContext } from '../types';

/** A short command: read, write, edit, job output or kill. */
export async function callTool(
  call: ToolCall,
  command: string,
  args: Record<string, unknown>,
): Promise<ToolCallResult> {
  const answer = (await invokeUnlisted(command, args)) as BackendToolResult;
  return resultFromBackend(call.id, answer);
}

/** A command that may run long; the turn's cancellation stops the wait. */
export async function callToolAbortable(
  call: ToolCall,
  context: ToolExecutionContext,
  command: string,
  args: Record<string, unknown>,
  metadataKeys?: Readonly<Record<string, string>>,
): Promise<ToolCallResult> {
  const answer = await invokeAbortable(command, args, { signal: context.signal });
  return resultFromBackend(call.id, answer, metadataKeys);
}
