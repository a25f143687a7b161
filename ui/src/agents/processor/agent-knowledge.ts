// The knowledge context of an agent's turn: the scopes granted to the agent that its extensions'
// providers still offer, those providers' results merged into the model input, and the list of
// sources the turn names.
import {
  type AgentKnowledgeProvider,
  agentScopes,
  KNOWLEDGE_CONTEXT_CHARS,
  knowledgeContextInput,
  type KnowledgeScopeGrant,
  type KnowledgeSource,
  MIN_PROVIDER_CHARS,
  SCOPE_LIST_LIMIT,
} from '../../agent';

export interface AgentKnowledgeInput {
  botId: string;
  modelInput: string;
  conversationId: string;
  workspacePath: string | null;
  providerId: string;
  model: string;
}

export interface AgentKnowledge {
  modelInput: string;
  sources: KnowledgeSource[];
}

/** Null when no granted scope is offered; a failing provider fails the whole context. */
export async function agentKnowledgeContext(
  providers: readonly AgentKnowledgeProvider[],
  grants: readonly KnowledgeScopeGrant[],
  input: AgentKnowledgeInput,
): Promise<AgentKnowledge | null> {
  const granted = agentScopes(grants, input.botId);
  const chosen = (await Promise.all(
    providers
      .filter((provider) => provider.agentsAllowed && granted.some((scope) => scope.providerKey === provider.key))
      .map(async (provider) => {
        const offered = await provider.listScopes({
          owner: { type: 'agent', id: input.botId },
          reason: 'agent.run',
          limit: SCOPE_LIST_LIMIT,
          text: input.modelInput,
          originalText: input.modelInput,
          conversationId: input.conversationId,
          workspacePath: input.workspacePath,
        });
        const scopes = offered.filter((scope) => granted.some((grant) => grant.providerKey === provider.key && grant.scopeId === scope.id));
        return { provider, scopes };
      }),
  )).filter((entry) => entry.scopes.length > 0);
  if (chosen.length === 0) return null;

  const sources = chosen.flatMap(({ provider, scopes }) =>
    scopes.map((scope) => ({
      sourceId: scope.id,
      label: scope.label,
      providerLabel: provider.label,
      extensionId: provider.extensionId,
      ...(scope.description ? { description: scope.description } : {}),
    })),
  );
  const running = chosen.filter(({ provider }) => !provider.contributesTools);
  if (running.length === 0) return { modelInput: input.modelInput, sources };
  const maxCharacters = Math.max(MIN_PROVIDER_CHARS, Math.floor(KNOWLEDGE_CONTEXT_CHARS / running.length));
  const results = [];
  for (const { provider, scopes } of running) {
    results.push(
      ...(await provider.run({
        text: input.modelInput,
        originalText: input.modelInput,
        conversationId: input.conversationId,
        workspacePath: input.workspacePath,
        providerId: input.providerId,
        model: input.model,
        maxCharacters,
        selectedScopes: scopes.map((scope) => scope.id),
      })),
    );
  }
  return { modelInput: results.length > 0 ? knowledgeContextInput(results, input.modelInput) : input.modelInput, sources };
}
