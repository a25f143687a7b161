// One `glob` call: the pattern searched from a folder the scope allows reading, by the backend's
// host glob command.
import type { ToolCallResult } from '../types';
import { checkCallAccess } from './access';
import { callToolAbortable } from './backend-answer';
import { failure, optionalText, requiredText } from './tool-args';
import type { WorkspaceCall } from './workspace-deps';
import type { WorkspaceScope } from './workspace-scope';

/** Runs the call from the host folder `folderOf` gives for its `cwd` argument. */
export async function runGlobCall(
  { call, context, scope }: WorkspaceCall,
  folderOf: (cwd: string | undefined, scope: WorkspaceScope) => string,
): Promise<ToolCallResult> {
  const pattern = requiredText(call, 'pattern');
  if ('error' in pattern) return pattern.error;
  const cwd = folderOf(optionalText(call, 'cwd'), scope);
  const access = await checkCallAccess(cwd, scope, 'read', call);
  if (!access.ok) return failure(call, access.error);
  return callToolAbortable(call, context, 'tool_glob', {
    pattern: pattern.value,
    cwd,
    workspaceRoot: access.root.path,
  });
}
