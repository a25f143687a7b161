// A playbook run handed to an agent: what the agent is given, the Auto Refine run its completed
// turn opens for a saved playbook, and the runs that never reach the agent.
import { describe, expect, it } from 'vitest';
import type { BotPrompt, CompletedBotTurn } from '../../src/agents/processor/types';
import type { Conversation } from '../../src/data/conversations';
import { runPlaybookInAgent, type AgentRunDeps } from '../../src/playbooks/agent-run';
import type { CompletedPlaybookRun } from '../../src/playbooks/auto-refine-runs';
import { getBuiltInPlaybook } from '../../src/playbooks/builtin-playbooks';
import { PlaybookInputError } from '../../src/playbooks/playbook-run';
import { upsertPlaybook } from '../../src/playbooks/playbook-records';
import { useChatBackend } from '../support/chat-db';
import { testProvider } from '../support/session-turn-deps';

useChatBackend();

const chat = { id: 'agent-chat', sessionId: 's1', workspacePath: '/w', providerId: 'p1', model: 'm1' } as Conversation;
const fallback = { providerId: 'p2', model: 'window-model' };
const turn: CompletedBotTurn = {
  conversationId: 'agent-chat',
  sessionId: 's1',
  userMessageId: 'u1',
  assistantMessageId: 'a1',
  workspacePath: '/w',
  provider: testProvider('p1', 'Local'),
  model: 'm1',
};

function recordingDeps(patch: Partial<AgentRunDeps> = {}) {
  const submitted: BotPrompt[] = [];
  const completed: CompletedPlaybookRun[] = [];
  const touched: string[] = [];
  const opened: string[] = [];
  const updated: unknown[] = [];
  const deps: AgentRunDeps = {
    openChat: async (botId) => {
      opened.push(botId);
      return chat;
    },
    updateConversation: async (id, fields) => void updated.push({ id, ...fields }),
    submit: async (prompt) => {
      submitted.push(prompt);
      return true;
    },
    autoRefineBlock: async () => null,
    onCompleted: (run) => completed.push(run),
    touchUsage: async (id) => void touched.push(id),
    ...patch,
  };
  return { deps, submitted, completed, touched, opened, updated };
}

const deploy = () =>
  upsertPlaybook({
    name: 'Deploy',
    description: '',
    scopeType: 'personal',
    workspacePath: null,
    manifest: { inputs: [{ key: 'target', label: 'Target' }, { key: 'token', type: 'secret' }] },
    autoRefineEnabled: true,
    dataProtectionEnabled: true,
  });

describe('a playbook run in an agent', () => {
  it("goes to the agent's chat and opens an Auto Refine run from the completed turn", async () => {
    const playbook = await deploy();
    const { deps, submitted, completed, touched, opened, updated } = recordingDeps();
    const conversation = await runPlaybookInAgent(deps, {
      playbook,
      inputValues: { target: 'prod', token: 's3cret' },
      botId: 'b1',
      fallback,
    });
    expect(updated).toEqual([]);
    expect(conversation).toBe(chat);
    expect(opened).toEqual(['b1']);
    const [prompt] = submitted;
    expect(prompt).toMatchObject({
      botId: 'b1',
      conversationId: 'agent-chat',
      origin: 'local',
      memoryOwners: [{ ownerType: 'playbook', ownerId: playbook.id }],
      dataProtection: { prompt: true, toolOutputs: false },
    });
    expect(prompt?.displayPrompt).toContain('- token: <secret>');
    expect(prompt?.modelInputPrompt).toContain('- token: s3cret');
    expect(prompt?.modelInputPrompt).toContain('Execute the private Playbook "Deploy".');
    expect(touched).toEqual([playbook.id]);
    expect(completed).toEqual([]);

    prompt?.onTurnComplete?.(turn);
    expect(completed).toEqual([
      {
        playbook,
        conversationId: 'agent-chat',
        sessionId: 's1',
        originKind: 'bot',
        sourceUserMessageId: 'u1',
        sourceAssistantMessageId: 'a1',
        workspacePath: '/w',
        provider: turn.provider,
        model: 'm1',
        inputValues: { target: 'prod', token: '<redacted-secret>' },
        secretValues: ['s3cret'],
      },
    ]);
  });

  it('of a built-in neither records usage nor opens an Auto Refine run', async () => {
    const builtin = getBuiltInPlaybook('builtin:weekly-planner', null)!;
    const { deps, submitted, completed, touched } = recordingDeps();
    const values = Object.fromEntries(builtin.manifest.inputs.map((entry) => [entry.key, 'x']));
    await runPlaybookInAgent(deps, { playbook: builtin, inputValues: values, botId: 'b1', fallback });
    submitted[0]?.onTurnComplete?.(turn);
    expect(completed).toEqual([]);
    expect(touched).toEqual([]);
  });

  it.each([
    ['bad inputs', {}, { target: 'a\nb' }, PlaybookInputError, false],
    ['a pending Auto Refine result', { autoRefineBlock: async () => 'Review it first.' }, { target: 'prod', token: 't' }, 'Review it first.', true],
    ['an agent that refuses the prompt', { submit: async () => false }, { target: 'prod', token: 't' }, 'This agent is not ready to take a new prompt yet.', true],
  ] as const)('is refused for %s and records nothing', async (_case, patch, inputValues, error, opensChat) => {
    const playbook = await deploy();
    const { deps, completed, touched, opened } = recordingDeps(patch);
    await expect(runPlaybookInAgent(deps, { playbook, inputValues, botId: 'b1', fallback })).rejects.toThrow(error);
    expect(opened.length > 0).toBe(opensChat);
    expect(touched).toEqual([]);
    expect(completed).toEqual([]);
  });

  it.each([
    ["keeps the agent chat's own model", {}, chat, []],
    ["takes the playbook's own model", { providerId: 'p3', model: 'own' }, chat, [{ id: 'agent-chat', providerId: 'p3', model: 'own' }]],
    [
      "takes the window's model for a chat without one",
      {},
      { ...chat, providerId: null, model: null },
      [{ id: 'agent-chat', providerId: 'p2', model: 'window-model' }],
    ],
  ] as const)('%s', async (_case, override, conversation, expected) => {
    const playbook = await upsertPlaybook({ name: 'Tidy', description: '', scopeType: 'personal', workspacePath: null, manifest: {}, ...override });
    const { deps, updated } = recordingDeps({ openChat: async () => conversation as Conversation });
    await runPlaybookInAgent(deps, { playbook, inputValues: {}, botId: 'b1', fallback });
    expect(updated).toEqual(expected);
  });
});
