// The knowledge sources an agent can be given: the scopes that extension knowledge providers
// offer, with the ones the dialog starts with.
import type { KnowledgeScope } from '../send/knowledge-choice';
import type { KnowledgeRequest, KnowledgeResult } from '../send/knowledge-context';
import type { ChosenScope } from './knowledge-grants';


export interface ScopeListRequest {
  owner: { type: 'agent'; id: string } | null;
  reason: 'agent.create' | 'agent.edit' | 'agent.run';
  limit: number;
  /** For a run: the turn's model input, its conversation and workspace. */
  text?: string;
  originalText?: string;
  conversationId?: string;
  workspacePath?: string | null;
}

/** What a provider is run with for an agent's turn: the window's request and the agent's scopes. */
export interface AgentKnowledgeRequest extends KnowledgeRequest {
  selectedScopes: readonly string[];
}

/** A knowledge provider of an installed extension that offers scopes. */
export interface AgentKnowledgeProvider {
  key: string;
  label: string;
  extensionId: string;
  /** False when the provider's scope selection forbids agents. */
  agentsAllowed: boolean;
  /** Its extension also gives the agent tools, so the provider only names its sources. */
  contributesTools: boolean;
  listScopes(request: ScopeListRequest): Promise<KnowledgeScope[]>;
  run(request: AgentKnowledgeRequest): Promise<KnowledgeResult[]>;
}

export const SCOPE_LIST_LIMIT = 100;

let registered: readonly AgentKnowledgeProvider[] = [];

/** Set by the extensions platform whenever its providers change. */
export function setAgentKnowledgeProviders(providers: readonly AgentKnowledgeProvider[]): void {
  registered = providers;
}

export function agentKnowledgeProviders(): readonly AgentKnowledgeProvider[] {
  return registered;
}

export interface KnowledgeChoice {
  providerKey: string;
  label: string;
  scopes: KnowledgeScope[];
  chosen: string[];
}

const selectable = (scope: KnowledgeScope) => !scope.disabled && !scope.unavailable;

function preselection(scopes: readonly KnowledgeScope[], granted: readonly string[]): string[] {
  const kept = scopes.filter((scope) => selectable(scope) && granted.includes(scope.id));
  if (kept.length > 0) return kept.map((scope) => scope.id);
  return scopes
    .filter((scope) => scope.suggested && !scope.disabled && (scope.sensitivity ?? 'normal') === 'normal')
    .map((scope) => scope.id);
}

/** The providers' scopes for the dialog of `agentId` (null for a new agent); providers without scopes are left out. */
export async function loadKnowledgeChoices(
  providers: readonly AgentKnowledgeProvider[],
  agentId: string | null,
  granted: readonly ChosenScope[],
): Promise<KnowledgeChoice[]> {
  const request: ScopeListRequest = {
    owner: agentId ? { type: 'agent', id: agentId } : null,
    reason: agentId ? 'agent.edit' : 'agent.create',
    limit: SCOPE_LIST_LIMIT,
  };
  const choices = await Promise.all(
    providers
      .filter((provider) => provider.agentsAllowed)
      .map(async (provider): Promise<KnowledgeChoice | null> => {
        const scopes = (await provider.listScopes(request).catch(() => [])).slice(0, SCOPE_LIST_LIMIT);
        if (scopes.length === 0) return null;
        const grantedHere = granted.filter((scope) => scope.providerKey === provider.key).map((scope) => scope.scopeId);
        return { providerKey: provider.key, label: provider.label, scopes, chosen: preselection(scopes, grantedHere) };
      }),
  );
  return choices.filter((choice): choice is KnowledgeChoice => choice !== null);
}

/** The scopes chosen across the providers. */
export function chosenScopes(choices: readonly KnowledgeChoice[]): ChosenScope[] {
  return choices.flatMap((choice) => choice.chosen.map((scopeId) => ({ providerKey: choice.providerKey, scopeId })));
}

/** `choices` with the scope switched on or off. */
export function toggleScope(choices: readonly KnowledgeChoice[], providerKey: string, scopeId: string, on: boolean): KnowledgeChoice[] {
  return choices.map((choice) =>
    choice.providerKey !== providerKey
      ? choice
      : { ...choice, chosen: on ? [...new Set([...choice.chosen, scopeId])] : choice.chosen.filter((id) => id !== scopeId) },
  );
}
