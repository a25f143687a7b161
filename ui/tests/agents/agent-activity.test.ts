// The approvals waiting in an agent's conversations and its latest conversation.
import { describe, expect, it } from 'vitest';
import { agentActivity } from '../../src/agents/agent-activity';
import type { Conversation } from '../../src/data/conversations';
import { pendingApproval } from '../support/pending-approvals';

const conversation = (id: string, botId: string | null, updatedAt: string) =>
  ({ id, botId, updatedAt }) as Conversation;

const agentOwner = (id: string) => ({ type: 'bot' as const, id, label: 'Helper' });

describe('an agent’s activity', () => {
  const conversations = [
    conversation('pinned-old', 'bot-1', '2026-01-01 08:00:00'),
    conversation('latest', 'bot-1', '2026-01-03 08:00:00'),
    conversation('other-agent', 'bot-2', '2026-01-04 08:00:00'),
    conversation('plain', null, '2026-01-05 08:00:00'),
  ];

  it('counts the approvals asked for the agent or in its conversations, newest first', () => {
    const pending = {
      'pinned-old': pendingApproval('pinned-old', 10),
      plain: pendingApproval('plain', 30, agentOwner('bot-1')),
      'other-agent': pendingApproval('other-agent', 40),
      elsewhere: pendingApproval('elsewhere', 50, agentOwner('bot-2')),
    };
    const activity = agentActivity('bot-1', conversations, pending);
    expect(activity.approvals.map((approval) => approval.conversationId)).toEqual([
      'plain',
      'pinned-old',
    ]);
    expect(activity.latestConversationId).toBe('latest');
  });

  it('counts the requests of its turns waiting in the approval registry among them', () => {
    const pending = { 'pinned-old': pendingApproval('pinned-old', 10) };
    const requests = [
      { botId: 'bot-1', conversationId: 'latest', createdAt: 20 },
      { botId: 'bot-2', conversationId: 'other-agent', createdAt: 30 },
      { botId: 'bot-1', conversationId: null, createdAt: 5 },
    ];
    expect(agentActivity('bot-1', conversations, pending, requests).approvals).toEqual([
      { conversationId: 'latest', createdAt: 20 },
      { conversationId: 'pinned-old', createdAt: 10 },
      { conversationId: null, createdAt: 5 },
    ]);
  });

  it('has nothing for an agent without conversations or approvals', () => {
    expect(agentActivity('bot-3', conversations, {})).toEqual({
      approvals: [],
      latestConversationId: null,
    });
  });
});
