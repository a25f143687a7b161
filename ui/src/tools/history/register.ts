// Registers the tools over the backend's chat-history search.
import { type ToolRegistry, toolRegistry } from '../tool-registry';
import { historyFetchTool } from './history-fetch';
import { historySearchTool } from './history-search';

/** Adds `history_search` and `history_fetch`; returns a function that removes them again. */
export function registerHistoryTools(registry: ToolRegistry = toolRegistry): () => void {
  const removals = [registry.register(historySearchTool()), registry.register(historyFetchTool())];
  return () => removals.forEach((remove) => remove());
}
