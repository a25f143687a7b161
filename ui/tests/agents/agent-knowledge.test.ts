import { describe, expect, it } from 'vitest';
import { agentKnowledgeContext } from '../../src/agents/processor/agent-knowledge';
import { knowledgeGrantId, type KnowledgeScopeGrant } from '../../src/agent/knowledge/knowledge-grants';
import type { AgentKnowledgeProvider, AgentKnowledgeRequest, ScopeListRequest } from '../../src/agent/knowledge/knowledge-sources';
import type { KnowledgeScope } from '../../src/agent/send/knowledge-choice';

const grant = (providerKey: string, scopeId: string, ownerId = 'bot-1'): KnowledgeScopeGrant => ({
  id: knowledgeGrantId(providerKey, 'agent', ownerId, scopeId),
  providerKey,
  ownerType: 'agent',
  ownerId,
  scopeId,
  grant: 'agent',
});

function provider(key: string, scopes: KnowledgeScope[], options: { agentsAllowed?: boolean; contributesTools?: boolean } = {}) {
  const listed: ScopeListRequest[] = [];
  const ran: AgentKnowledgeRequest[] = [];
  const entry: AgentKnowledgeProvider = {
    key,
    label: `${key} notes`,
    extensionId: `com.example.${key}`,
    agentsAllowed: options.agentsAllowed ?? true,
    contributesTools: options.contributesTools ?? false,
    listScopes: async (request) => {
      listed.push(request);
      return scopes;
    },
    run: async (request) => {
      ran.push(request);
      return [{ title: `${key} result`, content: `From ${request.selectedScopes.join(', ')}.` }];
    },
  };
  return { entry, listed, ran };
}

const input = { botId: 'bot-1', modelInput: 'What changed?', conversationId: 'c1', workspacePath: '/w', providerId: 'p1', model: 'm1' };
const scope = (id: string) => ({ id, label: `Scope ${id}` });

describe("an agent's knowledge context", () => {
  it('runs each provider on the granted scopes it still offers, sharing the budget, and names the sources', async () => {
    const wiki = provider('wiki', [scope('a'), scope('b'), scope('c')]);
    const mail = provider('mail', [scope('inbox')]);
    const grants = [grant('wiki', 'a'), grant('wiki', 'c'), grant('wiki', 'gone'), grant('mail', 'inbox'), grant('wiki', 'b', 'bot-2')];
    const context = await agentKnowledgeContext([wiki.entry, mail.entry], grants, input);
    expect(wiki.listed).toEqual([
      { owner: { type: 'agent', id: 'bot-1' }, reason: 'agent.run', limit: 100, text: 'What changed?', originalText: 'What changed?', conversationId: 'c1', workspacePath: '/w' },
    ]);
    expect(wiki.ran.map((request) => [request.selectedScopes, request.maxCharacters])).toEqual([[['a', 'c'], 5000]]);
    expect(mail.ran[0]).toMatchObject({ selectedScopes: ['inbox'], maxCharacters: 5000, providerId: 'p1', model: 'm1' });
    expect(context?.sources.map((source) => [source.providerLabel, source.sourceId])).toEqual([
      ['wiki notes', 'a'],
      ['wiki notes', 'c'],
      ['mail notes', 'inbox'],
    ]);
    expect(context?.modelInput).toContain('## 1. wiki result\n\nFrom a, c.');
    expect(context?.modelInput.endsWith('# User request\n\nWhat changed?')).toBe(true);
  });

  it.each([
    ['no grant of the agent', [grant('wiki', 'a', 'bot-2')], {}],
    ['a granted scope no longer offered', [grant('wiki', 'gone')], {}],
    ['a provider that forbids agents', [grant('wiki', 'a')], { agentsAllowed: false }],
  ])('is null with %s', async (_name, grants, options) => {
    const wiki = provider('wiki', [scope('a')], options);
    expect(await agentKnowledgeContext([wiki.entry], grants, input)).toBeNull();
    expect(wiki.ran).toEqual([]);
  });

  it('only names the sources of a provider whose extension gives the agent tools', async () => {
    const wiki = provider('wiki', [scope('a')], { contributesTools: true });
    const context = await agentKnowledgeContext([wiki.entry], [grant('wiki', 'a')], input);
    expect(wiki.ran).toEqual([]);
    expect(context).toEqual({
      modelInput: 'What changed?',
      sources: [{ sourceId: 'a', label: 'Scope a', providerLabel: 'wiki notes', extensionId: 'com.example.wiki' }],
    });
  });
});
