// The chat's way to the agents over the backend's agent commands (an in-memory registry behind the
// fake bridge) and a real SQLite with the interface's agent rows.
import { describe, expect, it } from 'vitest';
import { hasStoredBot } from '../../src/agents/bot-rows';
import { backendBotQueue } from '../../src/agents/processor/app-wiring';
import { chatAgentRoute } from '../../src/agents/processor/chat-route';
import type { BotPrompt } from '../../src/agents/processor/types';
import { useChatBackend } from '../support/chat-db';
import { FakeBotManager } from '../support/fake-bot-manager';

const backend = useChatBackend();

function route(accepts = true) {
  const bots = new FakeBotManager(backend);
  const submitted: BotPrompt[] = [];
  const warnings: string[] = [];
  const processor = {
    async submitBotPrompt(prompt: BotPrompt, onAccepted?: () => void) {
      submitted.push(prompt);
      if (accepts) onAccepted?.();
      return accepts;
    },
  };
  const chatRoute = chatAgentRoute(processor, {
    getBot: backendBotQueue.getBot,
    hasStoredBot,
    warn: (message) => warnings.push(message),
  });
  return { chatRoute, bots, submitted, warnings };
}

describe("the chat's route to the agents", () => {
  it.each([
    { name: 'a running agent', live: { status: 'processing' }, stored: true, status: 'processing' },
    { name: 'a stopped agent', live: { status: 'stopped' }, stored: true, status: 'stopped' },
    { name: 'a stored agent the backend does not run', live: null, stored: true, status: 'stopped' },
    { name: 'an agent that is gone', live: null, stored: false, status: null },
  ])('reads $name as $status', async ({ live, stored, status }) => {
    const { chatRoute, bots } = route();
    if (live) bots.add('a1', live);
    if (stored) backend.sqlite.run(`INSERT OR IGNORE INTO bots (id, name) VALUES ('a1', 'Helper')`);
    await expect(chatRoute.status('a1')).resolves.toBe(status);
  });

  it("submits a local prompt of the conversation and acknowledges it once it is taken", async () => {
    const { chatRoute, submitted } = route();
    let acknowledged = 0;
    await expect(
      chatRoute.submit({
        botId: 'a1',
        conversationId: 'c1',
        prompt: 'Fix the build',
        onAccepted: async () => void (acknowledged += 1),
      }),
    ).resolves.toBe(true);
    expect(submitted).toEqual([
      { botId: 'a1', conversationId: 'c1', prompt: 'Fix the build', origin: 'local' },
    ]);
    await expect.poll(() => acknowledged).toBe(1);
  });

  it('answers a refusal and logs a failed acknowledgement', async () => {
    const refused = route(false);
    await expect(
      refused.chatRoute.submit({ botId: 'a1', conversationId: 'c1', prompt: 'Hi' }),
    ).resolves.toBe(false);

    const { chatRoute, warnings } = route();
    await chatRoute.submit({
      botId: 'a1',
      conversationId: 'c1',
      prompt: 'Hi',
      onAccepted: async () => {
        throw new Error('The queue is gone');
      },
    });
    await expect
      .poll(() => warnings)
      .toEqual(['[bot-processor] failed to acknowledge a queued prompt']);
  });
});
