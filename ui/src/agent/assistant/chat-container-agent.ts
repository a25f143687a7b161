// Chats run their tools on the host. A window test can have them run in a container agent's
// sandbox instead, as that agent's own turns do; nothing else sets it.
let containerAgentId: string | undefined;

export function overrideChatContainerAgent(agentId?: string): void {
  containerAgentId = agentId;
}

export function chatContainerAgent(): string | undefined {
  return containerAgentId;
}
