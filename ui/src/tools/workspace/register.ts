// Registers the workspace tools, each needing its host command ("tool_{name}") to be offered.
import { type ToolRegistry, toolRegistry } from '../tool-registry';
import { runWorkspaceTool, WORKSPACE_TOOL_NAMES } from './run-workspace-tool';
import { failure } from './tool-args';
import { storedWorkspaceToolDeps, type WorkspaceToolDeps } from './workspace-deps';

/** Adds the nine workspace tools; returns a function that removes them again. */
export function registerWorkspaceTools(
  registry: ToolRegistry = toolRegistry,
  deps: WorkspaceToolDeps = storedWorkspaceToolDeps,
): () => void {
  const removals = WORKSPACE_TOOL_NAMES.map((name) =>
    registry.register({
      name,
      backendCommands: [`tool_${name}`],
      execute: async (call, context) => {
        const result = await runWorkspaceTool(call, context, deps);
        return result ?? failure(call, `Unknown tool: ${call.name}`);
      },
    }),
  );
  return () => removals.forEach((remove) => remove());
}
