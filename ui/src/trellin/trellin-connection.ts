// Connecting Vesk Trellin: a pairing request, the user's approval in the service, and the granted
// token saved as a provider (its key in the keychain, like every provider key).
import { errorMessage } from '../lib/backend';
import type { ProviderConfig } from '../models/providers/provider-types';
import type { ProviderInput } from '../models/providers/providers-store';
import { comparableBaseUrl, providerPresetOf, trellinBaseUrl } from '../models/providers/setup-options';
import type { TrellinPairingGrant, TrellinPairingStart } from './trellin-commands';
import './trellin-commands';

export const TRELLIN_SOURCE = 'vesk-trellin';
export const ALREADY_CONNECTED = 'Vesk Trellin already connected';

/** Whether a provider of the Vesk Trellin connection exists already. */
export function hasTrellinProvider(providers: readonly ProviderConfig[]): boolean {
  return providers.some(
    (provider) =>
      provider.type === 'openai' &&
      (provider.metadata?.providerSource === TRELLIN_SOURCE ||
        providerPresetOf(provider.metadata) === 'vesk-trellin' ||
        comparableBaseUrl(provider.baseUrl) === comparableBaseUrl(trellinBaseUrl())),
  );
}

/** The provider the grant becomes. */
export function trellinProviderInput(grant: TrellinPairingGrant, now: Date): ProviderInput {
  return {
    name: 'Vesk Trellin',
    type: 'openai',
    apiKey: grant.token,
    baseUrl: grant.runtimeBaseUrl,
    metadata: {
      providerPreset: 'vesk-trellin',
      providerSource: TRELLIN_SOURCE,
      runtimeBaseUrl: grant.runtimeBaseUrl,
      tokenScope: grant.scope,
      connectedAt: now.toISOString(),
    },
    hidden: false,
    customModels: [],
  };
}

/** What the screen says when connecting failed. */
export function trellinFailureMessage(error: unknown): string {
  const text = errorMessage(error);
  if (text.includes('denied')) return 'The request was denied in Vesk Trellin. Try again.';
  if (text.includes('expired')) return 'The request expired. Try again.';
  if (text.includes('Too many connection requests')) {
    return 'Too many requests are waiting in Vesk Trellin.';
  }
  if (text.includes('not found') || text.includes('Could not reach')) {
    return 'Open Vesk Trellin, then try again.';
  }
  return 'Could not connect to Vesk Trellin. Try again.';
}

export interface TrellinConnectionSteps {
  createRequest(baseUrl: string): Promise<TrellinPairingStart>;
  finish(sessionId: string): Promise<TrellinPairingGrant>;
  cancel(sessionId: string): Promise<void>;
  /** The providers as they are now. */
  providers(): readonly ProviderConfig[];
  addProvider(input: ProviderInput): Promise<unknown>;
  now(): Date;
}

export type TrellinConnectionResult = 'connected' | 'already-connected';

/**
 * Runs the whole connection; `onCode` gets the request the user confirms in the service, and
 * `onPending` the session to cancel should the screen close first. A failure cancels the pending
 * request and rejects with the backend's error.
 */
export async function connectTrellin(
  steps: TrellinConnectionSteps,
  onCode: (start: TrellinPairingStart) => void,
): Promise<TrellinConnectionResult> {
  const start = await steps.createRequest(trellinBaseUrl());
  onCode(start);
  try {
    const grant = await steps.finish(start.sessionId);
    if (hasTrellinProvider(steps.providers())) return 'already-connected';
    await steps.addProvider(trellinProviderInput(grant, steps.now()));
    return 'connected';
  } catch (error) {
    await steps.cancel(start.sessionId).catch(() => undefined);
    throw error;
  }
}
