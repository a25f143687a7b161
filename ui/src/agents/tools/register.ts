// Registers the agent, channel and sender-group tools of a chat.
import { type ToolRegistry, toolRegistry } from '../../tools/tool-registry';
import { agentTools } from './agent-tools';
import { channelTools } from './channel-tools';

/** Adds the tools; returns a function that removes them again. */
export function registerAgentTools(registry: ToolRegistry = toolRegistry): () => void {
  const removals = [...agentTools(), ...channelTools()].map((tool) => registry.register(tool));
  return () => removals.forEach((remove) => remove());
}
