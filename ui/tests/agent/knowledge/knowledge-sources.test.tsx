// The agent dialog's knowledge sources: which providers and scopes it offers, what it starts
// with, and the grants it stores after a save; over SQLite with the backend's tables.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AgentsScreen } from '../../../src/agents/AgentsScreen';
import { useAgentsStore } from '../../../src/agents/agents-store';
import { useConversationsStore } from '../../../src/data/conversations-store';
import { getSetting, setSetting } from '../../../src/data/settings';
import {
  KNOWLEDGE_GRANTS_KEY,
  knowledgeGrantId,
  type KnowledgeScopeGrant,
} from '../../../src/agent/knowledge/knowledge-grants';
import type { KnowledgeScope } from '../../../src/agent/send/knowledge-choice';
import {
  loadKnowledgeChoices,
  setAgentKnowledgeProviders,
  type AgentKnowledgeProvider,
  type ScopeListRequest,
} from '../../../src/agent/knowledge/knowledge-sources';
import { useAgentsBackend } from '../../support/agents-db';
import { TestScreen } from '../../support/dom';

vi.mock('../../../src/agent/chat-runtime', () => ({ chatRuntime: () => ({ openConversation: async () => undefined }) }));

useAgentsBackend();
const initial = useAgentsStore.getState();

const provider = (key: string, scopes: KnowledgeScope[] | Error, agentsAllowed = true) => {
  const requests: ScopeListRequest[] = [];
  const entry: AgentKnowledgeProvider & { requests: ScopeListRequest[] } = {
    key,
    label: `${key} notes`,
    extensionId: `com.example.${key}`,
    agentsAllowed,
    contributesTools: false,
    run: async () => [],
    requests,
    listScopes: async (request) => {
      requests.push(request);
      if (scopes instanceof Error) throw scopes;
      return scopes;
    },
  };
  return entry;
};

const grant = (providerKey: string, ownerType: 'agent' | 'conversation', ownerId: string, scopeId: string): KnowledgeScopeGrant => ({
  id: knowledgeGrantId(providerKey, ownerType, ownerId, scopeId),
  providerKey,
  ownerType,
  ownerId,
  scopeId,
  grant: ownerType === 'agent' ? 'agent' : 'chat',
});

describe('the knowledge sources offered to an agent', () => {
  it('asks the providers that allow agents, and leaves out those without scopes', async () => {
    const vault = provider('vault', [{ id: 'work', label: 'Work' }]);
    const forbidden = provider('private', [{ id: 'diary', label: 'Diary' }], false);
    const empty = provider('empty', []);
    const broken = provider('broken', new Error('offline'));
    const choices = await loadKnowledgeChoices([vault, forbidden, empty, broken], null, []);
    expect(choices.map((choice) => choice.providerKey)).toEqual(['vault']);
    expect(vault.requests).toEqual([{ owner: null, reason: 'agent.create', limit: 100 }]);
    expect(forbidden.requests).toEqual([]);
    await loadKnowledgeChoices([vault], 'bot-1', []);
    expect(vault.requests.at(-1)).toEqual({ owner: { type: 'agent', id: 'bot-1' }, reason: 'agent.edit', limit: 100 });
  });

  it.each<[string, { providerKey: string; scopeId: string }[], string[]]>([
    ['the granted scopes that still exist and can be chosen', [
      { providerKey: 'vault', scopeId: 'work' },
      { providerKey: 'vault', scopeId: 'off' },
      { providerKey: 'vault', scopeId: 'gone' },
    ], ['work']],
    ['the suggested, normal scopes without grants', [], ['home']],
    ['the suggested scopes when no grant still holds', [{ providerKey: 'vault', scopeId: 'gone' }], ['home']],
  ])('starts with %s', async (_, granted, chosen) => {
    const vault = provider('vault', [
      { id: 'work', label: 'Work' },
      { id: 'home', label: 'Home', suggested: true },
      { id: 'health', label: 'Health', suggested: true, sensitivity: 'sensitive' },
      { id: 'off', label: 'Off', suggested: true, disabled: true },
    ]);
    const [choice] = await loadKnowledgeChoices([vault], 'bot-1', granted);
    expect(choice?.chosen).toEqual(chosen);
  });

  it('encodes each part of a grant id', () => {
    expect(knowledgeGrantId('ext:notes', 'agent', 'bot 1', 'a/b')).toBe('ext%3Anotes:agent:bot%201:a%2Fb');
  });
});

describe('saving an agent with knowledge sources', () => {
  let screen: TestScreen;
  beforeEach(async () => {
    useAgentsStore.setState(initial, true);
    await useAgentsStore.getState().createBot({ name: 'Helper' });
    screen = new TestScreen();
  });
  afterEach(() => {
    screen.unmount();
    setAgentKnowledgeProviders([]);
  });

  async function saveFromEnvironment(change: () => void): Promise<void> {
    await useConversationsStore.getState().loadConversations();
    screen.render(<AgentsScreen onOpenChat={() => undefined} />);
    await screen.settle();
    screen.click('Edit');
    await screen.settle();
    while (screen.container.querySelector('.agent-dialog h3')?.textContent !== 'Environment') {
      screen.click('Continue');
      await screen.settle();
    }
    change();
    while (screen.container.querySelector('.agent-dialog h3')?.textContent !== 'Summary') {
      screen.click('Continue');
      await screen.settle();
    }
    screen.click('Save Changes');
    await screen.settle(50);
  }

  it('replaces the agent’s grants by the chosen scopes and keeps other owners’ grants', async () => {
    setAgentKnowledgeProviders([provider('vault', [{ id: 'work', label: 'Work' }, { id: 'home', label: 'Home' }])]);
    await setSetting(KNOWLEDGE_GRANTS_KEY, [grant('vault', 'agent', 'bot-1', 'work'), grant('vault', 'conversation', 'c1', 'home')]);
    await saveFromEnvironment(() => {
      const box = (id: string) => screen.container.querySelector<HTMLInputElement>(`input[name="agent-knowledge-vault-${id}"]`)!;
      expect(box('work').checked).toBe(true);
      expect(box('home').checked).toBe(false);
      box('work').click();
      box('home').click();
    });
    expect(await getSetting(KNOWLEDGE_GRANTS_KEY)).toEqual([
      grant('vault', 'conversation', 'c1', 'home'),
      grant('vault', 'agent', 'bot-1', 'home'),
    ]);
  });

  it('shows no knowledge sources without providers, and drops the agent’s old grants', async () => {
    await setSetting(KNOWLEDGE_GRANTS_KEY, [grant('gone', 'agent', 'bot-1', 'work')]);
    await saveFromEnvironment(() => {
      expect(screen.text).not.toContain('Knowledge sources');
    });
    expect(await getSetting(KNOWLEDGE_GRANTS_KEY)).toEqual([]);
  });
});
