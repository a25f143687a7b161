// The knowledge-scope grants: which knowledge source scopes an agent (or a chat) may read.
import { getSetting, setSetting } from '../../data/settings';

export const KNOWLEDGE_GRANTS_KEY = 'extensions.knowledge-scope-grants.v1';

export type GrantOwnerType = 'agent' | 'conversation';

export interface KnowledgeScopeGrant {
  id: string;
  providerKey: string;
  ownerType: GrantOwnerType;
  ownerId: string;
  scopeId: string;
  grant: 'agent' | 'chat';
}

export interface ChosenScope {
  providerKey: string;
  scopeId: string;
}

export function knowledgeGrantId(providerKey: string, ownerType: GrantOwnerType, ownerId: string, scopeId: string): string {
  return [providerKey, ownerType, ownerId, scopeId].map(encodeURIComponent).join(':');
}

function isGrant(value: unknown): value is KnowledgeScopeGrant {
  if (value === null || typeof value !== 'object') return false;
  const grant = value as Record<string, unknown>;
  return ['id', 'providerKey', 'ownerType', 'ownerId', 'scopeId'].every((key) => typeof grant[key] === 'string');
}

/** The stored grants; an unreadable value holds none. */
export async function readKnowledgeGrants(): Promise<KnowledgeScopeGrant[]> {
  const stored = await getSetting(KNOWLEDGE_GRANTS_KEY);
  return Array.isArray(stored) ? stored.filter(isGrant) : [];
}

/** The scopes granted to the agent. */
export function agentScopes(grants: readonly KnowledgeScopeGrant[], agentId: string): ChosenScope[] {
  return grants
    .filter((grant) => grant.ownerType === 'agent' && grant.ownerId === agentId)
    .map(({ providerKey, scopeId }) => ({ providerKey, scopeId }));
}

/** Replaces the agent's grants by one "agent" grant per chosen scope; other owners keep theirs. */
export async function replaceAgentGrants(agentId: string, chosen: readonly ChosenScope[]): Promise<void> {
  const others = (await readKnowledgeGrants()).filter((grant) => !(grant.ownerType === 'agent' && grant.ownerId === agentId));
  const own = chosen.map<KnowledgeScopeGrant>(({ providerKey, scopeId }) => ({
    id: knowledgeGrantId(providerKey, 'agent', agentId, scopeId),
    providerKey,
    ownerType: 'agent',
    ownerId: agentId,
    scopeId,
    grant: 'agent',
  }));
  await setSetting(KNOWLEDGE_GRANTS_KEY, [...others, ...own]);
}

/** The scope ids granted to the chat, by provider key. */
export async function chatGrantScopes(conversationId: string): Promise<Record<string, string[]>> {
  const scopes: Record<string, string[]> = {};
  for (const grant of await readKnowledgeGrants()) {
    if (grant.ownerType !== 'conversation' || grant.ownerId !== conversationId) continue;
    (scopes[grant.providerKey] ??= []).push(grant.scopeId);
  }
  return scopes;
}

/** Replaces the chat's grants of the named providers by one "chat" grant per chosen scope. */
export async function rememberChatGrants(
  conversationId: string,
  chosen: Readonly<Record<string, readonly string[]>>,
): Promise<void> {
  const kept = (await readKnowledgeGrants()).filter(
    (grant) => !(grant.ownerType === 'conversation' && grant.ownerId === conversationId && grant.providerKey in chosen),
  );
  const own = Object.entries(chosen).flatMap(([providerKey, scopeIds]) =>
    scopeIds.map<KnowledgeScopeGrant>((scopeId) => ({
      id: knowledgeGrantId(providerKey, 'conversation', conversationId, scopeId),
      providerKey,
      ownerType: 'conversation',
      ownerId: conversationId,
      scopeId,
      grant: 'chat',
    })),
  );
  await setSetting(KNOWLEDGE_GRANTS_KEY, [...kept, ...own]);
}
