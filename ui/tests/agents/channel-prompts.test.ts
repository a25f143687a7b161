// Chat prompts routed to an agent: one the agent cannot take is answered in the chat, over a real
// SQLite outbox.
import { describe, expect, it } from 'vitest';
import { submitChannelPrompt } from '../../src/agents/processor/channel-events';
import type { BotStatus } from '../../src/agents/processor/types';
import { queueChannelText } from '../../src/data/channel-outbox';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

const event = {
  bot_id: 'a1',
  prompt: 'Are you there?',
  sender: 'telegram:ch:42',
  sender_name: 'Ana',
  channel_id: 'ch',
  chat_id: 'tg:42',
  conversation_id: null,
};

describe('a chat prompt for an agent', () => {
  it.each<[string, BotStatus, boolean, string[]]>([
    ['a stopped agent', 'stopped', false, ['Start this agent from Agents before chatting with it.']],
    ['a failed agent', 'error', false, ['This agent is unavailable. Fix it from Agents, then try again.']],
    ['a ready agent that took it', 'ready', true, []],
    // A sender over the rate limit is not answered each time.
    ['a ready agent that refused it', 'ready', false, []],
  ])('for %s, tells the chat only when the agent cannot take prompts', async (_, status, takes, texts) => {
    const submitted: string[] = [];
    const accepted = await submitChannelPrompt(
      {
        async submitBotPrompt(prompt) {
          submitted.push(prompt.prompt);
          return takes;
        },
      },
      event,
      { getBot: async () => ({ status }), queueText: queueChannelText, log: () => undefined },
    );
    expect(accepted).toBe(takes);
    expect(submitted).toEqual(['Are you there?']);
    const rows = backend.sqlite.query(
      'SELECT bot_id, channel_id, chat_id, content FROM outbound_channel_messages',
    );
    expect(rows).toEqual(
      texts.map((content) => ({ bot_id: '__channel_system__', channel_id: 'ch', chat_id: 'tg:42', content })),
    );
  });
});
