// The workspace tools of an agent that runs in a container: paths taken in either form, checked on
// their host form, and sent in the container's form to the container tool commands.
import { isAbsolutePath, joinPath, normalizePath, resolveWorkspacePath } from '../../lib/paths';
import { TOOL } from '../tool-table';
import type { ToolCallResult } from '../types';
import { checkAccess } from './access';
import { callTool, callToolAbortable } from './backend-answer';
import { containerToHostPath, containerToolPath, hostToContainerPath } from './container-paths';
import { runGlobCall } from './glob-call';
import type { WorkspaceCall } from './workspace-deps';
import { runShellCall } from './shell-call';
import {
  editArgs,
  failure,
  optionalBoolean,
  optionalNumber,
  optionalText,
  requiredText,
  writeArgs,
} from './tool-args';
import type { WorkspaceScope } from './workspace-scope';

const CONTAINER_GREP_TIMEOUT_MS = 15000;

export interface ContainerCall extends WorkspaceCall {
  botId: string;
}

/** The session folder in host form; relative folders start there, else at the workspace. */
function containerFolder(cwd: string | undefined, scope: WorkspaceScope): string | null {
  const session = scope.sessionFolder
    ? (containerToHostPath(scope.sessionFolder, scope.directories) ?? scope.sessionFolder)
    : null;
  const folder = cwd?.trim() ?? '';
  if (folder === '') return session;
  if (isAbsolutePath(folder))
    return containerToHostPath(folder, scope.directories) ?? normalizePath(folder);
  if (session) return normalizePath(joinPath(session, folder));
  return resolveWorkspacePath(folder, scope.workspacePath ?? undefined);
}

/** The call's `path` in host form with the access check for `mode`. */
function checkedPath(
  { call, scope }: ContainerCall,
  mode: 'read' | 'write',
): { hostPath: string; containerPath: string; root: string } | { error: ToolCallResult } {
  const path = requiredText(call, 'path');
  if ('error' in path) return path;
  const hostPath = containerToolPath(path.value, scope.directories, scope.workspacePath);
  const access = checkAccess(hostPath, scope, mode);
  if (!access.ok) return { error: failure(call, access.error) };
  return {
    hostPath,
    containerPath: hostToContainerPath(hostPath, scope.directories),
    root: access.root.path,
  };
}

async function changeFile(
  container: ContainerCall,
  command: 'container_write_file' | 'container_edit_file',
  args: Record<string, unknown>,
): Promise<ToolCallResult> {
  const checked = checkedPath(container, 'write');
  if ('error' in checked) return checked.error;
  await container.deps.checkpoint(container.context, checked.hostPath, checked.root);
  const { call, botId } = container;
  return callTool(call, command, { botId, path: checked.containerPath, ...args });
}

async function shell(container: ContainerCall): Promise<ToolCallResult> {
  const { call, context, scope, deps, botId } = container;
  const command = requiredText(call, 'command');
  if ('error' in command) return command.error;
  const folder = containerFolder(optionalText(call, 'cwd'), scope);
  if (folder !== null) {
    const access = checkAccess(folder, scope, 'read');
    if (!access.ok) return failure(call, access.error);
  }
  const args = {
    command: command.value,
    cwd: folder === null ? undefined : hostToContainerPath(folder, scope.directories),
  };
  return runShellCall(
    call,
    context,
    {
      command: 'container_exec',
      args,
      botId,
      countsContextSaver: false,
      storedFolder: scope.sessionFolder,
    },
    deps.storeShellOutcome,
  );
}

/** Runs one of the container-capable workspace tools in the agent's container. */
export async function runContainerTool(container: ContainerCall): Promise<ToolCallResult> {
  const { call, context, scope, botId } = container;
  switch (call.name) {
    case TOOL.read_file: {
      const checked = checkedPath(container, 'read');
      if ('error' in checked) return checked.error;
      return callTool(call, 'container_read_file', {
        botId,
        path: checked.containerPath,
        startLine: optionalNumber(call, 'start_line'),
        endLine: optionalNumber(call, 'end_line'),
      });
    }
    case TOOL.write_file: {
      const args = writeArgs(call);
      if ('error' in args) return args.error;
      return changeFile(container, 'container_write_file', args.value);
    }
    case TOOL.edit_file:
      return changeFile(container, 'container_edit_file', editArgs(call));
    case TOOL.shell:
      return shell(container);
    case TOOL.glob:
      return runGlobCall(
        container,
        (cwd) => containerFolder(cwd, scope) ?? scope.workspacePath ?? '',
      );
    case TOOL.grep: {
      const pattern = requiredText(call, 'pattern');
      if ('error' in pattern) return pattern.error;
      // The workspace default is a host path already.
      const given = optionalText(call, 'path');
      const hostPath = given
        ? containerToolPath(given, scope.directories, scope.workspacePath)
        : (scope.workspacePath ?? '');
      const access = checkAccess(hostPath, scope, 'read');
      if (!access.ok) return failure(call, access.error);
      const includeGlob = optionalText(call, 'include_glob')?.trim();
      return callToolAbortable(call, context, 'container_grep', {
        botId,
        pattern: pattern.value,
        path: hostToContainerPath(hostPath, scope.directories),
        includeGlob: includeGlob || undefined,
        caseInsensitive: optionalBoolean(call, 'case_insensitive'),
        timeoutMs: CONTAINER_GREP_TIMEOUT_MS,
      });
    }
    default:
      return failure(call, `Unknown tool: ${call.name}`);
  }
}
