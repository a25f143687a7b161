// Approvals of agent turns in the window: a local turn's request waits in the approval registry
// like a chat turn's, and the conversation's own permission card shows and answers both; over a
// real SQLite with the rule and outbox tables.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AgentTurnApproval } from '../../src/agents/approvals/AgentTurnApproval';
import { botApprovals } from '../../src/agents/approvals/window-approvals';
import { appBotProcessorDeps } from '../../src/agents/processor/app-wiring';
import type { PermissionContext } from '../../src/agents/processor/processor-deps';
import { startToolLayer } from '../../src/app/tool-layer';
import { getAppDb } from '../../src/data/app-db';
import { createConversation, type Conversation } from '../../src/data/conversations';
import type { PermissionAnswer } from '../../src/tools/types';
import { useChatBackend } from '../support/chat-db';
import { TestScreen } from '../support/dom';

vi.mock('../../src/agent/chat-runtime', () => ({ chatRuntime: () => ({}) }));

const backend = useChatBackend();

const bot = {
  id: 'a1',
  name: 'Helper',
  runtime_id: 'host',
  // Guided: a web page asks.
  approval_mode: 'guided',
  shell_access_enabled: false,
  web_access_enabled: true,
  channel_binding: { channel_id: 'ch', platform: 'telegram', chat_id: 'tg:42', trigger_word: null },
};
const fetchCall = { id: 't1', name: 'web_fetch', input: { url: 'https://example.com' } };

let screen: TestScreen;
let conversation: Conversation;
beforeEach(async () => {
  startToolLayer(await getAppDb());
  backend.sqlite.run("INSERT INTO bots (id, name) VALUES ('a1', 'Helper')");
  conversation = await createConversation({ botId: 'a1' });
  screen = new TestScreen();
  screen.render(<AgentTurnApproval conversationId={conversation.id} />);
});
afterEach(() => {
  screen.unmount();
  for (const request of botApprovals.list()) botApprovals.resolve(request.id, 'deny');
});

/** Asks about the call as the window's agent processor does for a turn from `chat`. */
function ask(chat: { sender: string; senderName: string; channelId: string; chatId: string }) {
  const context: PermissionContext = {
    bot: bot as never,
    conversationId: conversation.id,
    sessionId: conversation.id,
    workspacePath: '/home/u/agents/a1',
    conversation,
    prompt: 'Plan the build check',
    typing: { pause: () => undefined, start: () => undefined },
    ...chat,
  };
  return appBotProcessorDeps().requestPermission(context);
}
const fromWindow = { sender: '__local_user__', senderName: 'You', channelId: '', chatId: '' };
const fromChat = { sender: 'telegram:ch:42', senderName: 'Ana', channelId: 'ch', chatId: 'tg:42' };

async function shownCard(): Promise<void> {
  await act(() => vi.waitFor(() => expect(botApprovals.list()).toHaveLength(1)));
}

/** Answers on the card; the registry lets go of the request once the choice is saved. */
async function answerOnCard(label: string): Promise<void> {
  screen.click(label);
  await act(() => vi.waitFor(() => expect(botApprovals.list()).toEqual([])));
}
const outbox = () => backend.sqlite.query('SELECT kind, chat_id FROM outbound_channel_messages');
const rules = () =>
  backend.sqlite.query('SELECT owner_type, owner_id, rule_key, action FROM permission_rules');

describe("an agent turn's permission card", () => {
  it('shows a local turn’s request, asks no chat, and its remembered answer holds for the conversation', async () => {
    const requester = ask(fromWindow);
    const answer = requester(fetchCall);
    await shownCard();
    expect(botApprovals.list()[0]).toMatchObject({ botId: 'a1', channelId: '', chatId: '' });
    expect(screen.text).toContain('Looks something up on the public web.');
    expect(outbox()).toEqual([]);

    await answerOnCard('Allow Similar');
    await expect(answer).resolves.toBe('allow');
    expect(rules()).toEqual([
      { owner_type: 'conversation', owner_id: conversation.id, rule_key: 'web.access', action: 'allow' },
    ]);
    expect(screen.text).toBe('');
    // The saved choice answers the next call of that kind at once.
    await expect(requester({ ...fetchCall, id: 't2' })).resolves.toBe('allow');
    expect(botApprovals.list()).toEqual([]);
  });

  it.each<[string, PermissionAnswer]>([
    ['Allow Once', 'allow'],
    ['Deny', 'deny'],
  ])('answers a request asked in the chat with %s from the window', async (label, expected) => {
    const answer = ask(fromChat)(fetchCall);
    await shownCard();
    const { code } = botApprovals.list()[0]!;
    expect(outbox()).toEqual([{ kind: 'approval_request', chat_id: 'tg:42' }]);
    expect(screen.text).toContain(`Ana asked in tg:42 · code ${code}`);

    await answerOnCard(label);
    await expect(answer).resolves.toBe(expected);
    expect(rules()).toEqual([]);
  });

  it('shows nothing for a request of another conversation', async () => {
    const other = await createConversation({ botId: 'a1' });
    void ask(fromWindow)(fetchCall);
    await shownCard();
    expect(screen.text).not.toBe('');
    screen.render(<AgentTurnApproval conversationId={other.id} />);
    expect(screen.text).toBe('');
  });
});
