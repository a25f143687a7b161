// Registers the agent tools of a chat.
import { type ToolRegistry, toolRegistry } from '../../tools/tool-registry';
import { agentTools } from './agent-tools';

/** Adds the agent tools; returns a function that removes them again. */
export function registerAgentTools(registry: ToolRegistry = toolRegistry): () => void {
  const removals = agentTools().map((tool) => registry.register(tool));
  return () => removals.forEach((remove) => remove());
}
