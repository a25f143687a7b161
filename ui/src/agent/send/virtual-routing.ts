// A virtual model picks a concrete provider and model for each message: a built-in entry decides
// itself, an extension's entry is asked through the extension invoker. A decision is kept per
// conversation and entry, and offered back to the router on the next send.
import { isJsonRecord } from '../../lib/json-record';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { ExtensionInvoker } from '../../tools';

export const VIRTUAL_ROUTER_TIMEOUT_MS = 15_000;
export const VIRTUAL_ENTRY_GONE_MESSAGE =
  'That model choice is no longer available. Pick a model to continue.';

export interface ResolvedRouting {
  status: 'resolved';
  providerId: string;
  model: string;
  reason: string;
  usedFallback: boolean;
  cacheable: boolean;
}

export type RoutingDecision = ResolvedRouting | { status: 'unresolved'; message: string | null };

export interface RoutingRequest {
  entryId: string;
  availableProviderIds: string[];
  conversationId: string;
  text: string;
  /** True for a queued send. */
  isContinuation: boolean;
  cachedDecision: ResolvedRouting | null;
}

/** A virtual model as the model picker offers it. */
export interface VirtualModelRouter {
  id: string;
  label: string;
  /** The picker's group (an extension's name, or the group it gives). */
  group: string;
  description?: string;
  /** A built-in entry's own decision. */
  decide?(request: RoutingRequest): RoutingDecision;
  /** An extension's entry: the command its extension runs with the request. */
  extension?: { extensionId: string; command: string };
}

/** The turn's record of who picked its model. */
export interface RoutedBy {
  entryId: string;
  entryLabel: string;
  reason: string;
  usedFallback: boolean;
}

export type RoutingOutcome =
  | { kind: 'routed'; provider: ProviderConfig; model: string; routedBy: RoutedBy }
  | { kind: 'refused'; message: string };

export interface RoutingInput {
  entryId: string;
  conversationId: string;
  text: string;
  isContinuation: boolean;
}

export interface RoutingSources {
  routers(): readonly VirtualModelRouter[];
  invoker(): ExtensionInvoker | null;
  /** The providers a decision may pick from. */
  providers(): readonly ProviderConfig[];
}

const nonBlank = (value: unknown): value is string =>
  typeof value === 'string' && value.trim() !== '';

/** A router's answer as a decision; null when it is none. */
export function readRoutingDecision(answer: unknown): RoutingDecision | null {
  if (!isJsonRecord(answer)) return null;
  if (answer.status === 'unresolved') {
    return { status: 'unresolved', message: nonBlank(answer.message) ? answer.message : null };
  }
  if (answer.status !== 'resolved' || !nonBlank(answer.providerId) || !nonBlank(answer.model)) {
    return null;
  }
  return {
    status: 'resolved',
    providerId: answer.providerId,
    model: answer.model,
    reason: typeof answer.reason === 'string' ? answer.reason : '',
    usedFallback: answer.usedFallback === true,
    cacheable: answer.cacheable !== false,
  };
}

class RouterTimeout extends Error {}

function withinTimeout<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new RouterTimeout()), ms);
  });
  return Promise.race([work, timeout]).finally(() => clearTimeout(timer));
}

/** Routes sends of virtual models; keeps the decisions it may reuse. */
export class VirtualModelRouting {
  private readonly cached = new Map<string, ResolvedRouting>();

  constructor(
    private readonly sources: RoutingSources,
    private readonly timeoutMs = VIRTUAL_ROUTER_TIMEOUT_MS,
  ) {}

  async route(input: RoutingInput): Promise<RoutingOutcome> {
    const refuse = (message: string): RoutingOutcome => ({ kind: 'refused', message });
    const router = this.sources.routers().find((entry) => entry.id === input.entryId);
    if (!router) return refuse(VIRTUAL_ENTRY_GONE_MESSAGE);
    const { label } = router;
    const providers = this.sources.providers().filter((provider) => !provider.hidden);
    const cacheKey = JSON.stringify([input.conversationId, router.id]);
    const request: RoutingRequest = {
      ...input,
      availableProviderIds: providers.map((provider) => provider.id),
      cachedDecision: this.cached.get(cacheKey) ?? null,
    };

    let decision: RoutingDecision | null;
    if (router.decide) {
      decision = router.decide(request);
    } else {
      const invoker = this.sources.invoker();
      if (!invoker || !router.extension) return refuse(`${label} isn't available right now.`);
      const { extensionId, command } = router.extension;
      try {
        const answer = await withinTimeout(invoker(extensionId, command, [request]), this.timeoutMs);
        decision = readRoutingDecision(answer);
      } catch (error) {
        if (error instanceof RouterTimeout) return refuse(`${label} took too long to pick a model.`);
        decision = null;
      }
    }
    if (!decision) return refuse(`${label} couldn't pick a model.`);
    if (decision.status === 'unresolved') {
      return refuse(decision.message ?? `${label} couldn't pick a model. Pick one manually to continue.`);
    }
    const provider = providers.find((candidate) => candidate.id === decision.providerId);
    if (!provider) {
      return refuse(
        `${label} picked a model from a provider that isn't set up. Pick a model manually to continue.`,
      );
    }
    if (decision.cacheable) this.cached.set(cacheKey, decision);
    else this.cached.delete(cacheKey);
    return {
      kind: 'routed',
      provider,
      model: decision.model,
      routedBy: {
        entryId: router.id,
        entryLabel: label,
        reason: decision.reason,
        usedFallback: decision.usedFallback,
      },
    };
  }
}
