// Registers the workspace tools with the backend commands each one needs on the host.
import { type ToolRegistry, toolRegistry } from '../tool-registry';
import { runWorkspaceTool } from './run-workspace-tool';
import { storedWorkspaceToolDeps, type WorkspaceToolDeps } from './workspace-deps';

const HOST_COMMANDS: Readonly<Record<string, readonly string[]>> = {
  read_file: ['tool_read_file'],
  write_file: ['tool_write_file'],
  edit_file: ['tool_edit_file'],
  shell: ['tool_shell'],
  shell_job_output: ['tool_shell_job_output'],
  shell_job_kill: ['tool_shell_job_kill'],
  glob: ['tool_glob'],
  grep: ['tool_grep'],
  pdf_parse: ['tool_pdf_parse'],
};

/** Adds the nine workspace tools; returns a function that removes them again. */
export function registerWorkspaceTools(
  registry: ToolRegistry = toolRegistry,
  deps: WorkspaceToolDeps = storedWorkspaceToolDeps,
): () => void {
  const removals = Object.entries(HOST_COMMANDS).map(([name, backendCommands]) =>
    registry.register({
      name,
      backendCommands,
      execute: async (call, context) =>
        (await runWorkspaceTool(call, context, deps)) ?? {
          toolCallId: call.id,
          content: `Unknown tool: ${call.name}`,
          isError: true,
        },
    }),
  );
  return () => removals.forEach((remove) => remove());
}
