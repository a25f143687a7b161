// What an agent's chat protects. Its columns keep what it was made or handed over with, its agent's
// switches may be turned on later and a prompt may ask for more: any of them protects the chat.
import type { AgentProtectionSwitches, ConversationFlags } from '../data/bot-conversations';
import type { ChatProtection } from './task-deps-protection';

type ChatColumns = Pick<ConversationFlags, 'dataProtectionEnabled' | 'dataProtectionToolOutputsEnabled'>;

/** What a prompt asks to protect beyond its chat (a protected playbook's run). */
export interface RequestedProtection {
  prompt: boolean;
  toolOutputs: boolean;
}

export function agentChatProtection(
  chat: ChatColumns | null,
  agent: AgentProtectionSwitches | null,
  requested?: RequestedProtection,
): ChatProtection {
  return {
    prompts:
      chat?.dataProtectionEnabled === true ||
      agent?.data_protection_enabled === true ||
      requested?.prompt === true,
    toolOutputs:
      chat?.dataProtectionToolOutputsEnabled === true ||
      agent?.data_protection_tool_outputs_enabled === true ||
      requested?.toolOutputs === true,
  };
}
