// The workspace tools on this computer, through the backend's host tool commands.
import { readKept } from '../../data/kept-reads';
import { SANDBOX_ACCESS_SETTING } from '../../data/sandbox-access';
import { settingTable } from '../../data/sql-session';
import {
  isAbsolutePath,
  isPathInside,
  joinPath,
  normalizePath,
  resolveWorkspacePath,
} from '../../lib/paths';
import { TOOL } from '../tool-table';
import type { ToolCallResult } from '../types';
import { checkCallAccess } from './access';
import { callTool, callToolAbortable } from './backend-answer';
import { runGlobCall } from './glob-call';
import { runPdfParse } from './pdf-parse';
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
import type { WorkspaceCall } from './workspace-deps';
import type { WorkspaceScope } from './workspace-scope';

function workspaceOf(scope: WorkspaceScope): string {
  return scope.workspacePath ?? '';
}

/** Relative folders start from the session folder while it is in an allowed directory. */
function hostFolder(cwd: string | undefined, scope: WorkspaceScope): string {
  const session = scope.sessionFolder;
  const inside =
    session !== null &&
    scope.directories.some((directory) => isPathInside(normalizePath(session), directory.path));
  const base = inside ? normalizePath(session) : workspaceOf(scope);
  const folder = cwd?.trim() ?? '';
  if (folder === '') return base;
  if (isAbsolutePath(folder)) return normalizePath(folder);
  return normalizePath(joinPath(base, folder));
}

async function changeFile(
  { call, context, scope, deps }: WorkspaceCall,
  command: 'tool_write_file' | 'tool_edit_file',
  args: Record<string, unknown>,
): Promise<ToolCallResult> {
  const path = requiredText(call, 'path');
  if ('error' in path) return path.error;
  const hostPath = resolveWorkspacePath(path.value, workspaceOf(scope));
  const access = await checkCallAccess(hostPath, scope, 'write', call);
  if (!access.ok) return failure(call, access.error);
  await deps.checkpoint(context, hostPath, access.root.path);
  return callTool(call, command, { path: hostPath, ...args, workspaceRoot: access.root.path });
}

async function readFile({ call, scope }: WorkspaceCall): Promise<ToolCallResult> {
  const path = requiredText(call, 'path');
  if ('error' in path) return path.error;
  const hostPath = resolveWorkspacePath(path.value, workspaceOf(scope));
  const access = await checkCallAccess(hostPath, scope, 'read', call);
  if (!access.ok) return failure(call, access.error);
  return callTool(call, 'tool_read_file', {
    path: hostPath,
    startLine: optionalNumber(call, 'start_line'),
    endLine: optionalNumber(call, 'end_line'),
    workspaceRoot: access.root.path,
  });
}

function sandboxAccess(context: WorkspaceCall['context'], deps: WorkspaceCall['deps']) {
  return readKept(
    context.reads,
    `setting:${SANDBOX_ACCESS_SETTING}`,
    [settingTable(SANDBOX_ACCESS_SETTING)],
    deps.sandboxAccess,
  );
}

async function shell({ call, context, scope, deps }: WorkspaceCall): Promise<ToolCallResult> {
  const command = requiredText(call, 'command');
  if ('error' in command) return command.error;
  const args = {
    command: command.value,
    cwd: hostFolder(optionalText(call, 'cwd'), scope),
    contextSaverEnabled: await readKept(
      context.reads,
      'setting:context_saver_enabled',
      [settingTable('context_saver_enabled')],
      deps.contextSaverEnabled,
    ),
    workspaceRoot: workspaceOf(scope),
    accessRoots: scope.directories.map((directory) => ({
      path: directory.path,
      read_write: directory.access === 'read_write',
    })),
    // Neither for a turn answering a chat app's sender.
    ...(context.requesterId === undefined
      ? await sandboxAccess(context, deps).then((access) => ({
          keyAgent: access.sshAgent,
          credentials: access.credentials,
        }))
      : { keyAgent: false, credentials: [] }),
  };
  return runShellCall(
    call,
    context,
    { command: 'tool_shell', args, countsContextSaver: true, storedFolder: scope.sessionFolder },
    deps.storeShellOutcome,
  );
}

async function shellJob(
  { call }: WorkspaceCall,
  command: 'tool_shell_job_output' | 'tool_shell_job_kill',
): Promise<ToolCallResult> {
  const jobId = requiredText(call, 'job_id');
  if ('error' in jobId) return jobId.error;
  return callTool(call, command, { jobId: jobId.value });
}

async function grep({ call, context, scope }: WorkspaceCall): Promise<ToolCallResult> {
  const pattern = requiredText(call, 'pattern');
  if ('error' in pattern) return pattern.error;
  const workspace = workspaceOf(scope);
  const path = resolveWorkspacePath(optionalText(call, 'path') || workspace, workspace);
  const access = await checkCallAccess(path, scope, 'read', call);
  if (!access.ok) return failure(call, access.error);
  return callToolAbortable(call, context, 'tool_grep', {
    pattern: pattern.value,
    path,
    includeGlob: optionalText(call, 'include_glob'),
    caseInsensitive: optionalBoolean(call, 'case_insensitive'),
    workspaceRoot: access.root.path,
  });
}

/** Runs one workspace tool call on the host. */
export function runHostTool(host: WorkspaceCall): Promise<ToolCallResult> {
  const { call } = host;
  switch (call.name) {
    case TOOL.read_file:
      return readFile(host);
    case TOOL.write_file: {
      const args = writeArgs(call);
      if ('error' in args) return Promise.resolve(args.error);
      return changeFile(host, 'tool_write_file', args.value);
    }
    case TOOL.edit_file:
      return changeFile(host, 'tool_edit_file', editArgs(call));
    case TOOL.shell:
      return shell(host);
    case TOOL.shell_job_output:
      return shellJob(host, 'tool_shell_job_output');
    case TOOL.shell_job_kill:
      return shellJob(host, 'tool_shell_job_kill');
    case TOOL.glob:
      return runGlobCall(host, hostFolder);
    case TOOL.grep:
      return grep(host);
    case TOOL.pdf_parse:
      return runPdfParse(host.call, host.context, host.scope);
    default:
      return Promise.resolve(failure(call, `Unknown tool: ${call.name}`));
  }
}
