// A session turn's system prompt with the custom working styles stored in the database.
import { describe, expect, it } from 'vitest';
import { runChatSessionTurn } from '../../../src/agent/session/session-turn';
import { createConversation } from '../../../src/data/conversations';
import { useChatBackend } from '../../support/chat-db';
import { done, ScriptedAdapter, text } from '../../support/scripted-adapter';
import { sessionTurnDeps, testProvider } from '../../support/session-turn-deps';

const provider = testProvider('p1', 'Test provider');
const backend = useChatBackend();

function storeStyles(): void {
  backend.sqlite.run(
    `INSERT INTO assistant_working_styles (id, name, description, prompt_lines_json) VALUES
       ('calm', 'Calm', '', '["- Breathe before acting.", "", 7, "- Keep answers short."]'),
       ('slow', 'Slow', 'Takes its time.', '["- Think twice."]'),
       ('broken', 'Broken', 'Lines that cannot be read.', '["- cut off')`,
  );
}

async function presetSection(chosen: string | null, defaultStyle: string | null): Promise<string> {
  storeStyles();
  const chat = await createConversation({ providerId: provider.id, model: 'test-model' });
  const adapter = new ScriptedAdapter([[text('Done'), done()]]);
  const deps = sessionTurnDeps({ [provider.id]: adapter });
  deps.getSetting = async <T>(key: string) =>
    (key === 'default_working_style' ? defaultStyle : null) as T | null;
  await runChatSessionTurn(
    {
      conversationId: chat.id,
      content: 'Hello',
      model: 'test-model',
      providerConfig: provider,
      availableProviders: [provider],
      requestPermission: async () => 'allow',
      workingStyle: chosen,
    },
    deps,
  );
  const prompt = adapter.requests[0]!.systemPrompt ?? '';
  const start = prompt.indexOf('## Working Style Preset');
  return prompt.slice(start, prompt.indexOf('\n\n', start));
}

describe('a custom working style in the system prompt', () => {
  it.each([
    [
      'a stored style with the default description and its text lines',
      'calm',
      null,
      'Current preset: Calm\n- Custom working style.\n' +
        '- Breathe before acting.\n- Keep answers short.',
    ],
    [
      'the default-style setting naming a stored style',
      'default',
      'slow',
      'Current preset: Slow\n- Takes its time.\n- Think twice.',
    ],
    [
      'a removed style, which falls back to the default-style setting',
      'gone',
      'slow',
      'Current preset: Slow\n- Takes its time.\n- Think twice.',
    ],
    [
      'unreadable prompt lines, which count as none',
      'broken',
      null,
      'Current preset: Broken\n- Lines that cannot be read.',
    ],
    [
      'a removed style and a removed default, which fall back to Balanced',
      'gone',
      'gone too',
      'Current preset: Balanced\n- Clear, practical, and steady. A strong default for most work.\n' +
        '- Work steadily, choose the clearest next step, and keep momentum without getting reckless.\n' +
        '- Use tools when they will materially help, but do not turn simple tasks into tool-heavy work.\n' +
        '- Keep explanations crisp, practical, and easy to scan.',
    ],
  ])('uses %s', async (_, chosen, defaultStyle, expected) => {
    expect(await presetSection(chosen, defaultStyle)).toBe(`## Working Style Preset\n${expected}`);
  });
});
