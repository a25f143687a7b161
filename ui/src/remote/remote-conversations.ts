// A phone's new chat with an agent: a fresh conversation in that phone's scope of the agent.
import { resetScopedBotConversationPruned } from '../agents';
import { buildRemoteBotSessionScopeKey } from '../data/bot-conversations';
import type { ProcessorBot } from '../agents';
import type { Conversation } from '../data/conversations';

export function createRemoteConversation(input: {
  agent: ProcessorBot;
  deviceId: string;
  folderId: string | null;
}): Promise<Conversation> {
  const { agent } = input;
  return resetScopedBotConversationPruned({
    botId: agent.id,
    scopeKey: buildRemoteBotSessionScopeKey(input.deviceId, agent.id),
    titleSeed: agent.name?.trim() || agent.workspace_path?.trim() || 'Agent',
    workspacePath: agent.workspace_path,
    directoryAccess: agent.directory_access,
    providerId: agent.provider_id,
    model: agent.model,
    folderId: input.folderId,
    searchLensEnabled: agent.search_lens_enabled,
    dataProtectionEnabled: agent.data_protection_enabled,
    dataProtectionToolOutputsEnabled: agent.data_protection_tool_outputs_enabled,
  });
}
