// Runs the workspace tools: in the agent's container when it has one, else on the host within the
// conversation's workspace.
import { errorMessage } from '../../lib/backend';
import { isAbortError } from '../errors';
import type { ToolCall, ToolCallResult, ToolExecutionContext } from '../types';
import { runContainerTool } from './container-executor';
import { runHostTool } from './host-executor';
import { failure } from './tool-args';
import { storedWorkspaceToolDeps, type WorkspaceToolDeps } from './workspace-deps';
import { resolveWorkspaceScope } from './workspace-scope';

export const WORKSPACE_TOOL_NAMES: readonly string[] = [
  'read_file',
  'write_file',
  'edit_file',
  'shell',
  'shell_job_output',
  'shell_job_kill',
  'glob',
  'grep',
  'pdf_parse',
];

const CONTAINER_TOOL_NAMES: ReadonlySet<string> = new Set([
  'read_file',
  'write_file',
  'edit_file',
  'shell',
  'glob',
  'grep',
]);

/** These run on the host even without a workspace. */
const HOST_ONLY_TOOL_NAMES: ReadonlySet<string> = new Set([
  'pdf_parse',
  'shell_job_output',
  'shell_job_kill',
]);

/** Runs the errors of an executor into results; only cancellation passes through. */
async function caught(
  call: ToolCall,
  prefix: string,
  run: () => Promise<ToolCallResult>,
): Promise<ToolCallResult> {
  try {
    return await run();
  } catch (error) {
    if (isAbortError(error)) throw error;
    return failure(call, `${prefix}: ${errorMessage(error)}`);
  }
}

/** The result of a workspace tool call; undefined for any other tool. */
export async function runWorkspaceTool(
  call: ToolCall,
  context: ToolExecutionContext,
  deps: WorkspaceToolDeps = storedWorkspaceToolDeps,
): Promise<ToolCallResult | undefined> {
  if (!WORKSPACE_TOOL_NAMES.includes(call.name)) return undefined;
  const usesSessionFolder = call.name === 'shell' || call.name === 'glob';
  const scope = await resolveWorkspaceScope(context, usesSessionFolder, deps.scope);
  const botId = context.containerBotId;
  if (botId && CONTAINER_TOOL_NAMES.has(call.name)) {
    const container = { call, context, scope, deps, botId };
    return caught(call, 'Container tool error', () => runContainerTool(container));
  }
  if (!scope.workspacePath && !HOST_ONLY_TOOL_NAMES.has(call.name))
    return failure(call, 'This tool requires an attached workspace.');
  return caught(call, 'Tool execution error', () => runHostTool({ call, context, scope, deps }));
}
