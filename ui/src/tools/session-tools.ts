// Registers the session tools implemented in the tool layer itself.
import { type SearchToolsSources, searchToolsTool } from './search-tools';
import { type SessionTaskLists, sessionTaskLists } from './tasks/task-store';
import { todoWriteTool } from './tasks/todo-write';
import { type ToolRegistry, toolRegistry } from './tool-registry';

/** Adds `todo_write` and `search_tools`; returns a function that removes them again. */
export function registerSessionTools(
  registry: ToolRegistry = toolRegistry,
  options: { lists?: SessionTaskLists; search?: SearchToolsSources } = {},
): () => void {
  const removals = [
    registry.register(todoWriteTool(options.lists ?? sessionTaskLists)),
    registry.register(searchToolsTool({ registry, ...options.search })),
  ];
  return () => removals.forEach((remove) => remove());
}
