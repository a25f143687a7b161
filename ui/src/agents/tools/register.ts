// Registers the agent, channel, sender-group, approval and one-shot set-up tools of a chat.
import { type ToolRegistry, toolRegistry } from '../../tools';
import { agentTools } from './agent-tools';
import { type ApprovalToolServices, approvalTools } from './approval-tools';
import { channelTools } from './channel-tools';
import { setupTools } from './setup-tools';

/** Adds the tools; returns a function that removes them again. */
export function registerAgentTools(
  approvals: ApprovalToolServices,
  registry: ToolRegistry = toolRegistry,
): () => void {
  const tools = [...agentTools(), ...channelTools(), ...approvalTools(approvals), ...setupTools()];
  const removals = tools.map((tool) => registry.register(tool));
  return () => removals.forEach((remove) => remove());
}
