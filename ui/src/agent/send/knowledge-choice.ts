// Knowledge providers that need sources chosen before a send: the chat's remembered choice is
// used, else the user picks from the sources the providers list; the chosen sources become the
// turn's active knowledge sources.
import type { KnowledgeSource } from '../prompt/inputs';

export interface KnowledgeScope {
  id: string;
  label: string;
  description?: string;
  suggested?: boolean;
  disabled?: boolean;
  unavailable?: boolean;
  sensitivity?: string;
}

export const CHOOSE_KNOWLEDGE_SOURCE = 'Choose a knowledge source before sending.';

/** A provider whose sources must be chosen before it runs. */
export interface ScopedKnowledgeProvider {
  id: string;
  label: string;
  extensionId: string;
  /** Whether a choice may be remembered for the chat. */
  allowChat: boolean;
  listScopes(conversationId: string): Promise<KnowledgeScope[]>;
}

export interface SourceOffer {
  provider: ScopedKnowledgeProvider;
  scopes: KnowledgeScope[];
}

/** What the user picked, by provider id; `remember` keeps it for the chat. */
export interface SourcePick {
  chosen: Readonly<Record<string, readonly string[]>>;
  remember: boolean;
}

export interface KnowledgeChoiceDeps {
  /** The scope ids remembered for the conversation, by provider id. */
  remembered(conversationId: string): Promise<Record<string, string[]>>;
  /** Asks the user; null when the user declined. */
  ask(offers: readonly SourceOffer[]): Promise<SourcePick | null>;
  remember(conversationId: string, chosen: Readonly<Record<string, readonly string[]>>): Promise<void>;
}

export type KnowledgeChoiceOutcome =
  | { kind: 'chosen'; selectedScopes: Record<string, string[]>; sources: KnowledgeSource[] }
  | { kind: 'refused'; message: string };

const selectable = (scope: KnowledgeScope) => !scope.disabled && !scope.unavailable;

function sourcesOf(offers: readonly SourceOffer[], selected: Record<string, string[]>): KnowledgeSource[] {
  return offers.flatMap(({ provider, scopes }) =>
    scopes
      .filter((scope) => selected[provider.id]?.includes(scope.id))
      .map((scope) => ({
        sourceId: scope.id,
        label: scope.label,
        providerLabel: provider.label,
        extensionId: provider.extensionId,
        ...(scope.description ? { description: scope.description } : {}),
      })),
  );
}

/** Settles the sources of every provider in `providers` for a send to the conversation. */
export async function chooseKnowledgeSources(
  deps: KnowledgeChoiceDeps,
  providers: readonly ScopedKnowledgeProvider[],
  conversationId: string,
): Promise<KnowledgeChoiceOutcome> {
  if (providers.length === 0) return { kind: 'chosen', selectedScopes: {}, sources: [] };
  const remembered = await deps.remembered(conversationId).catch(() => ({}) as Record<string, string[]>);
  const offers = await Promise.all(
    providers.map(async (provider) => ({
      provider,
      scopes: (await provider.listScopes(conversationId).catch(() => [])).filter(selectable),
    })),
  );
  const selected: Record<string, string[]> = {};
  const open: SourceOffer[] = [];
  for (const offer of offers) {
    const kept = offer.scopes.filter((scope) => remembered[offer.provider.id]?.includes(scope.id)).map((scope) => scope.id);
    if (kept.length > 0) selected[offer.provider.id] = kept;
    else if (offer.scopes.length > 0) open.push(offer);
  }
  if (open.length > 0) {
    const pick = await deps.ask(open);
    for (const { provider, scopes } of open) {
      const ids = scopes.map((scope) => scope.id).filter((id) => pick?.chosen[provider.id]?.includes(id));
      if (ids.length > 0) selected[provider.id] = ids;
    }
    const rememberable = Object.fromEntries(
      open.filter(({ provider }) => provider.allowChat && selected[provider.id]).map(({ provider }) => [provider.id, selected[provider.id]!]),
    );
    if (pick?.remember && Object.keys(rememberable).length > 0) await deps.remember(conversationId, rememberable);
  }
  if (Object.keys(selected).length === 0) return { kind: 'refused', message: CHOOSE_KNOWLEDGE_SOURCE };
  return { kind: 'chosen', selectedScopes: selected, sources: sourcesOf(offers, selected) };
}
