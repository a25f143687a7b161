// Registers the agent, channel, sender-group and one-shot set-up tools of a chat.
import { type ToolRegistry, toolRegistry } from '../../tools/tool-registry';
import { agentTools } from './agent-tools';
import { channelTools } from './channel-tools';
import { setupTools } from './setup-tools';

/** Adds the tools; returns a function that removes them again. */
export function registerAgentTools(registry: ToolRegistry = toolRegistry): () => void {
  const removals = [...agentTools(), ...channelTools(), ...setupTools()].map((tool) => registry.register(tool));
  return () => removals.forEach((remove) => remove());
}
