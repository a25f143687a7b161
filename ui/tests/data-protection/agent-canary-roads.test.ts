// The roads by which a text reaches a model in an agent's chat while some switch protects it: the
// agent's own switch turned on after the chat began, the window's when a chat is handed to an
// agent or made into one, a side question or a compaction sent as a command. A canary holding a
// name, an e-mail address and a phone number enters through the road, and no request a model
// receives holds any part of it; when the redactor cannot check it, nothing of it is sent.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { appAgentCommandDeps } from '../../src/agent/commands/app-wiring';
import { runConversationSessionTurn } from '../../src/agent/session/session-turn';
import { runProtectedSideReply } from '../../src/agent/side-reply/protected-side-reply';
import { createAgentFromChat, handoffChatToBot, openBotLocalChat } from '../../src/agents/agent-chats';
import { useAgentsStore } from '../../src/agents/agents-store';
import type { BotConfigParams } from '../../src/agents/bot-types';
import { backendBotQueue, backendChannelReplies } from '../../src/agents/processor/app-wiring';
import { useBotBusyStore } from '../../src/agents/processor/busy-marker';
import { agentCommandHooks } from '../../src/agents/processor/commands';
import { databaseConversations } from '../../src/agents/processor/database-conversations';
import { createBotProcessor } from '../../src/agents/processor/processor';
import { agentPromptProtection } from '../../src/agents/processor/prompt-protection';
import type { BotPrompt } from '../../src/agents/processor/types';
import { startToolLayer } from '../../src/app/tool-layer';
import { conversationProtection } from '../../src/data-protection/app-protection';
import type { DataProtection } from '../../src/data-protection/protection';
import { getAppDb } from '../../src/data/app-db';
import {
  findScopedBotConversation,
  getOrCreateScopedBotConversation,
  resetScopedBotConversation,
} from '../../src/data/bot-conversations';
import { createConversation, getConversation, type Conversation } from '../../src/data/conversations';
import { createId } from '../../src/data/ids';
import { createMessageAtNextSequence } from '../../src/data/messages';
import { useSettingsStore } from '../../src/data/settings-store';
import type { ModelRequest } from '../../src/models/adapters/types';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { useAgentsBackend } from '../support/agents-db';
import { blind, CANARY, leaks, protection } from '../support/canary';
import { redactorsOf } from '../support/masking-protection';
import { MemoryTurnQueue } from '../support/memory-turn-queue';
import { done, ScriptedAdapter, text, toolCall, type ScriptedResponse } from '../support/scripted-adapter';
import { sessionTurnDeps, testProvider } from '../support/session-turn-deps';
import { setWindowProtection } from '../support/window-protection';

const { backend } = useAgentsBackend();
const provider = testProvider('p1', 'Test provider');
const titleProvider = testProvider('p2', 'Title provider');
const initialAgents = useAgentsStore.getState();
const initialSettings = useSettingsStore.getState();
const noChoice = { workspacePath: null, providerId: null, model: null };

// Handing a chat over opens it in the window's chat.
beforeAll(async () => {
  new MemoryTurnQueue().answerOn(backend);
  startToolLayer(await getAppDb());
});
beforeEach(() => {
  useAgentsStore.setState(initialAgents, true);
  useSettingsStore.setState(initialSettings, true);
});

/** The agents' processor as the window wires it, over scripted models and `service`. */
function agentsOver(service: DataProtection, script: ScriptedResponse[], registry = new ToolRegistry()) {
  const adapter = new ScriptedAdapter(script);
  // Titles come from their own model, which has no answers: a failed title changes nothing.
  const titles = new ScriptedAdapter([]);
  const turnDeps = sessionTurnDeps(
    { [provider.id]: adapter, [titleProvider.id]: titles },
    { model_assignments: { conversation_title: { providerId: titleProvider.id, model: 'title-model' } } },
    registry,
  );
  turnDeps.loopServices = { ...turnDeps.loopServices, ...redactorsOf(service) };
  const shown: string[] = [];
  const processor = createBotProcessor({
    backend: backendBotQueue,
    conversations: databaseConversations(async () => undefined),
    runTurn: (request) => runConversationSessionTurn(request, turnDeps),
    channels: backendChannelReplies,
    providers: () => [provider, titleProvider],
    turnQueue: new MemoryTurnQueue(),
    requestPermission: () => async () => 'allow',
    showLocalReply: (_conversationId, reply) => void shown.push(reply),
    holdBusy: (botId) => useBotBusyStore.getState().hold(botId),
    reloadBots: async () => undefined,
    log: { info: () => undefined, warn: () => undefined, error: () => undefined },
    ...agentPromptProtection(service, () => false),
    ...agentCommandHooks({
      commandDeps: (wiring) => appAgentCommandDeps(wiring, { turnDeps: () => turnDeps, protection: service }),
      providers: () => [provider, titleProvider],
      getOrCreate: getOrCreateScopedBotConversation,
      reset: resetScopedBotConversation,
      chooseModel: async () => undefined,
    }),
  });
  const send = (botId: string, prompt: string, extra: Partial<BotPrompt> = {}) =>
    processor.processBotPrompt({ botId, prompt, ...extra });
  const requests = () => [...adapter.requests, ...titles.requests];
  return { send, requests, shown, turnDeps };
}

/** An agent made through the agents' store. */
async function agent(config: BotConfigParams = {}): Promise<string> {
  const record = await useAgentsStore
    .getState()
    .createBot({ name: 'Helper', provider_id: provider.id, model: 'm', ...config });
  return record.id;
}

/** Turns the agent's switches as its dialog saves them. */
const turnOn = (botId: string, changes: BotConfigParams) => useAgentsStore.getState().updateBotConfig(botId, changes);

/** The agent's window chat. */
async function windowChatOf(botId: string): Promise<string> {
  const chat = await findScopedBotConversation(botId, `local::${botId}`);
  expect(chat).toBeTruthy();
  return chat!.id;
}

/** A window chat with one exchange, as the chat list has it. */
async function windowChat(): Promise<Conversation> {
  const chat = await createConversation({ providerId: provider.id, model: 'm' });
  await createMessageAtNextSequence({ id: createId(), conversationId: chat.id, role: 'user', content: 'Plan the week' });
  await createMessageAtNextSequence({ id: createId(), conversationId: chat.id, role: 'assistant', content: 'Sure.' });
  return (await getConversation(chat.id))!;
}

/** The user message of a request. */
const userText = (request: ModelRequest | undefined) => JSON.stringify(request?.messages.at(-1)?.content);

/** The stored answers of the agent's conversations, in order. */
const storedAnswers = (botId: string) =>
  backend.sqlite
    .query(
      `SELECT m.content FROM messages m JOIN conversations c ON c.id = m.conversation_id
       WHERE c.bot_id = $1 AND m.role = 'assistant' ORDER BY m.created_at, m.sequence`,
      [botId],
    )
    .map((row) => String(row.content));

const WRITE = `Write to ${CANARY}`;
const WRITE_REDACTED = 'Write to [redacted: private person] <[redacted: private email]>, [redacted: private phone]';
const UNCHECKED_PROMPT = 'Data Protection could not check this prompt. Nothing was sent.';
const AGENT_CHECK_FAILED =
  'Data Protection is enabled for this agent, but the check failed: The redaction runtime stopped. Nothing was sent to the model.';
const UNCHECKED_TOOL_OUTPUT =
  'Data Protection could not check this tool output. The raw result was not sent back to the model.';

interface Road {
  /** Runs the road with the canary over `service`. */
  run(service: DataProtection): Promise<{ requests: readonly ModelRequest[]; arrived: string; shown: string }>;
  /** What of the road's own content still reaches the model, redacted. */
  expected: string;
  /** What the user is shown, or the model is sent instead, when the canary cannot be checked. */
  unchecked: string;
}

/** A prompt with the canary in a chat the agent's window chat became; answers what arrived. */
async function writeInChat(service: DataProtection, botId: () => Promise<string>, chatId?: () => Promise<string>) {
  const agents = agentsOver(service, [[text('Done.'), done()]]);
  const id = await botId();
  const conversationId = chatId ? await chatId() : undefined;
  await agents.send(id, WRITE, conversationId ? { conversationId } : {});
  const requests = agents.requests();
  return { requests, arrived: userText(requests[0]), shown: agents.shown.join('|') };
}

/** A window chat, protected by the window or not, written in once `takeOver` gave it to an agent. */
async function writeInTakenOverChat(
  service: DataProtection,
  windowProtects: boolean,
  takeOver: (chat: Conversation) => Promise<string>,
) {
  if (windowProtects) setWindowProtection(true);
  const chat = await windowChat();
  return writeInChat(service, () => takeOver(chat), async () => chat.id);
}

const roads: Record<string, Road> = {
  'a prompt after the agent’s switch was turned on in its chat': {
    expected: WRITE_REDACTED,
    unchecked: AGENT_CHECK_FAILED,
    async run(service) {
      const agents = agentsOver(service, [
        [text('Hello.'), done()],
        [text('Done.'), done()],
      ]);
      const id = await agent();
      await agents.send(id, 'hello');
      await turnOn(id, { data_protection_enabled: true });
      await agents.send(id, WRITE);
      const requests = agents.requests();
      return { requests, arrived: userText(requests[1]), shown: agents.shown.join('|') };
    },
  },
  'a tool result after the agent’s "Tools output" switch was turned on in its chat': {
    expected: '[redacted: private person] <[redacted: private email]>, [redacted: private phone]',
    unchecked: UNCHECKED_TOOL_OUTPUT,
    async run(service) {
      const registry = new ToolRegistry();
      registry.register({
        name: 'read_file',
        execute: async (call) => ({ toolCallId: call.id, content: `Owner: ${CANARY}`, isError: false }),
      });
      const agents = agentsOver(
        service,
        [
          [text('Hello.'), done()],
          [...toolCall('r1', 'read_file', { path: 'contacts.md' }), done('tool_use')],
          [text('Done.'), done()],
        ],
        registry,
      );
      const id = await agent();
      await agents.send(id, 'hello');
      await turnOn(id, { data_protection_tool_outputs_enabled: true });
      await agents.send(id, 'Who owns the contacts file?');
      const requests = agents.requests();
      return { requests, arrived: userText(requests[2]), shown: agents.shown.join('|') };
    },
  },
  'a side question in the window after the agent’s switch was turned on in its chat': {
    expected: 'Is [redacted: private person] <[redacted: private email]>, [redacted: private phone] right?',
    unchecked: UNCHECKED_PROMPT,
    async run(service) {
      const agents = agentsOver(service, [
        [text('Hello.'), done()],
        [text('Yes.'), done()],
      ]);
      const id = await agent();
      await agents.send(id, 'hello');
      await turnOn(id, { data_protection_enabled: true });
      const shown = await runProtectedSideReply(
        {
          question: `Is ${CANARY} right?`,
          conversationId: await windowChatOf(id),
          provider,
          availableProviders: [provider],
          model: 'm',
        },
        { choice: conversationProtection, protection: service },
        agents.turnDeps,
      ).then(
        (answer) => answer.text,
        (error: Error) => error.message,
      );
      const requests = agents.requests();
      return { requests, arrived: userText(requests[1]), shown };
    },
  },
  'a window chat handed to an agent with Data Protection': {
    expected: WRITE_REDACTED,
    unchecked: AGENT_CHECK_FAILED,
    run: (service) =>
      writeInTakenOverChat(service, false, async (chat) => {
        const id = await agent({ data_protection_enabled: true });
        await handoffChatToBot(chat, id, noChoice);
        return id;
      }),
  },
  'a chat the window protects, handed to an agent without Data Protection': {
    expected: WRITE_REDACTED,
    unchecked: AGENT_CHECK_FAILED,
    run: (service) =>
      writeInTakenOverChat(service, true, async (chat) => {
        const id = await agent();
        await handoffChatToBot(chat, id, noChoice);
        return id;
      }),
  },
  'a chat the window protects, made into an agent': {
    expected: WRITE_REDACTED,
    unchecked: AGENT_CHECK_FAILED,
    run: (service) =>
      writeInTakenOverChat(service, true, async (chat) => {
        await createAgentFromChat(chat, noChoice, { assistantIdle: true, computerUseEnabled: false });
        return (await getConversation(chat.id))!.botId!;
      }),
  },
  'a side question sent to an agent from a chat app': {
    expected: '[Ana]: is [redacted: private person] <[redacted: private email]>, [redacted: private phone] still valid?',
    unchecked: UNCHECKED_PROMPT,
    async run(service) {
      const agents = agentsOver(service, [[text('Yes.'), done()]]);
      const id = await agent({ data_protection_enabled: true });
      await agents.send(id, `/btw is ${CANARY} still valid?`, {
        sender: 'telegram:c1:42',
        senderName: 'Ana',
        channelId: 'c1',
        chatId: 'tg:42',
      });
      const requests = agents.requests();
      return { requests, arrived: userText(requests[0]), shown: storedAnswers(id).join('|') };
    },
  },
  'a compaction asked of an agent whose "Tools output" switch was turned on in its chat': {
    expected: 'Who owns the contacts file?',
    unchecked: 'Older messages were summarized for future replies.',
    async run(service) {
      const agents = agentsOver(service, [[text('## Current Progress\n- contacts read'), done()]]);
      const id = await agent();
      const chat = await openBotLocalChat(id);
      const add = (role: 'user' | 'assistant', content: string, toolCalls?: unknown[]) =>
        createMessageAtNextSequence({ id: createId(), conversationId: chat.id, role, content, toolCalls });
      await add('user', 'Who owns the contacts file?');
      await add('assistant', 'Reading it.', [
        { id: 't1', name: 'read_file', input: { path: 'contacts.md' }, status: 'completed', result: CANARY },
      ]);
      for (const [role, content] of [
        ['user', 'Thanks'],
        ['assistant', 'Welcome.'],
        ['user', 'Next'],
        ['assistant', 'Sure.'],
      ] as const)
        await add(role, content);
      await turnOn(id, { data_protection_tool_outputs_enabled: true });
      await agents.send(id, '/compact');
      const requests = agents.requests();
      return { requests, arrived: JSON.stringify(requests[0]?.messages), shown: agents.shown.join('|') };
    },
  },
};

describe("a canary on every road to a model in an agent's protected chat", () => {
  it.each(Object.entries(roads))('never reaches a model through %s', async (_road, road) => {
    const { requests, arrived } = await road.run(protection);
    expect(requests.length).toBeGreaterThan(0);
    expect(leaks(requests)).toEqual([]);
    expect(arrived).toContain(road.expected);
  });
});

describe("a canary the redactor cannot check in an agent's protected chat", () => {
  it.each(Object.entries(roads))('never reaches a model through %s', async (_road, road) => {
    const { requests, arrived, shown } = await road.run(blind);
    expect(leaks(requests)).toEqual([]);
    expect(`${arrived}|${shown}`).toContain(road.unchecked);
  });
});
