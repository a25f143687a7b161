// Agents, folders, conversations and messages in the short form a phone lists them.
import type { ChatFolder } from '../data/chat-folders';
import type { Conversation } from '../data/conversations';
import type { StoredMessage } from '../data/messages';
import type { StoredMessageAttachment } from '../data/message-attachments';
import type { ProcessorBot } from '../agents';
import { readMessageDataProtection } from '../data-protection';
import { fitList, jsonBytes, shortenMessage } from '../remote-envelopes/envelope';
import { scopedAgentId } from './visibility';
import { attachmentSummary } from '../remote-envelopes/phone-forms';
import { readMessageWebSources } from '../remote-envelopes/web-source-groups';
import { firstCodePoints } from '../lib/code-points';

export const LIST_BUDGET_BYTES = 32_768;
const LAST_MESSAGE_CHARS = 280;

export function agentSummary(agent: ProcessorBot) {
  return {
    id: agent.id,
    name: agent.name?.trim() || agent.workspace_path?.trim() || 'Agent',
    status: agent.status,
    workspacePath: agent.workspace_path,
    model: agent.model,
    providerId: agent.provider_id,
    queueLength: agent.queue_length,
  };
}

export function folderSummaries(folders: readonly ChatFolder[], conversations: readonly Conversation[]) {
  const listed = new Set(folders.map((folder) => folder.id));
  return folders.map((folder) => ({
    id: folder.id,
    ...(folder.parentId && listed.has(folder.parentId) ? { parentId: folder.parentId } : {}),
    name: folder.name,
    conversationCount: conversations.filter((conversation) => conversation.folderId === folder.id).length,
    learningEnabled: folder.learningEnabled,
    pendingMemoryCount: 0,
  }));
}

export function conversationSummary(
  conversation: Conversation,
  visibleAgentIds: ReadonlySet<string>,
  lastMessage: string | null,
) {
  const scoped = scopedAgentId(conversation);
  const cut = lastMessage === null ? null : firstCodePoints(lastMessage, LAST_MESSAGE_CHARS);
  const last = cut === lastMessage ? lastMessage : `${cut}…`;
  return {
    id: conversation.id,
    botId: conversation.botId ?? scoped ?? '',
    ...(scoped !== null && !visibleAgentIds.has(scoped) ? { agentMissing: true } : {}),
    folderId: conversation.folderId,
    title: conversation.title,
    updatedAt: conversation.updatedAt,
    lastMessage: last,
    messageCount: conversation.messageCount,
  };
}

/** The user and assistant messages a phone reads, the newest within the list budget. */
export function phoneMessages(messages: readonly StoredMessage[], attachments: readonly StoredMessageAttachment[] = []) {
  const shown = messages
    .filter((message) => message.role === 'user' || message.role === 'assistant')
    .map((message) => {
      const own = attachments.filter((attachment) => attachment.messageId === message.id).map(attachmentSummary);
      const base = {
        id: message.id,
        role: message.role,
        content: shortenMessage(message.content),
        createdAt: message.createdAt,
        ...(own.length > 0 ? { attachments: own } : {}),
      };
      if (message.role === 'user') {
        const protection = readMessageDataProtection(JSON.stringify(message.metadata));
        return protection ? { ...base, dataProtection: protection } : base;
      }
      const sources = readMessageWebSources(JSON.stringify(message.toolCalls ?? []));
      return sources.length > 0 ? { ...base, sources } : base;
    });
  const newestFirst = fitList([...shown].reverse(), LIST_BUDGET_BYTES);
  return newestFirst.reverse();
}

/** The budget left for a list after what is already in the answer. */
export function remainingBudget(used: unknown[], reserve = 0): number {
  const spent = used.reduce<number>((total, part) => total + jsonBytes(part), 0);
  return Math.max(LIST_BUDGET_BYTES - spent - reserve, 4_096);
}
