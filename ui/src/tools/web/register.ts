// Registers the web tools.
import { type ToolRegistry, toolRegistry } from '../tool-registry';
import { webFetchTool } from './web-fetch';
import { webSearchTool } from './web-search';

/** Adds `web_fetch` and `web_search`; returns a function that removes them again. */
export function registerWebTools(registry: ToolRegistry = toolRegistry): () => void {
  const removals = [registry.register(webFetchTool()), registry.register(webSearchTool())];
  return () => removals.forEach((remove) => remove());
}
