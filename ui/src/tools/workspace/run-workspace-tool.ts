// Runs the workspace tools: in the agent's container when it has one, else on the host within the
// conversation's workspace.
import { errorMessage } from '../../lib/backend';
import { isAbortError } from '../../lib/errors';
import { builtinTool, builtinToolNamesWhere, TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult, ToolExecutionContext } from '../types';
import { runContainerTool } from './container-executor';
import { runHostTool } from './host-executor';
import { failure } from './tool-args';
import { storedWorkspaceToolDeps, type WorkspaceToolDeps } from './workspace-deps';
import { resolveWorkspaceScope } from './workspace-scope';

/** The tools this module runs: in the agent's container when it has one, else on the host. */
export const WORKSPACE_TOOL_NAMES: readonly string[] = builtinToolNamesWhere(
  (entry) => entry.runs === 'workspace' || entry.runs === 'host',
);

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
  const runs = builtinTool(call.name)?.runs;
  if (runs !== 'workspace' && runs !== 'host') return undefined;
  const usesSessionFolder = call.name === TOOL.shell || call.name === TOOL.glob;
  const scope = await resolveWorkspaceScope(context, usesSessionFolder, deps.scope);
  const botId = context.containerBotId;
  if (botId && runs === 'workspace') {
    const container = { call, context, scope, deps, botId };
    return caught(call, 'Container tool error', () => runContainerTool(container));
  }
  // Host runners need no workspace.
  if (!scope.workspacePath && runs !== 'host')
    return failure(call, 'This tool requires an attached workspace.');
  return caught(call, 'Tool execution error', () => runHostTool({ call, context, scope, deps }));
}
