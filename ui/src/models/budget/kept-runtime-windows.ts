// The sends' budget: what the local runtimes behind a provider answered about a model's window is
// kept for a minute, as each probe costs a send several round trips on the bridge while the page
// renders it. A runtime restarted with another context size is seen by the first send after that.
import type { ProviderConfig } from '../providers/provider-types';
import type { PromptBudget } from './prompt-budget';
import {
  probeRuntimeWindow,
  resolvePromptBudget,
  type RuntimeWindowProbe,
} from './resolve-prompt-budget';
import type { ProbeResult } from './runtime-probes';

export const RUNTIME_WINDOW_KEPT_MS = 60_000;

interface KeptWindow {
  askedAt: number;
  answer: Promise<ProbeResult | null>;
}

/** `probe` with each answer kept for `keptMs`, by provider type, address and model. */
export function keptRuntimeWindows(
  probe: RuntimeWindowProbe = probeRuntimeWindow,
  now: () => number = () => Date.now(),
  keptMs = RUNTIME_WINDOW_KEPT_MS,
): RuntimeWindowProbe {
  const kept = new Map<string, KeptWindow>();
  return (provider, modelId) => {
    const key = JSON.stringify([provider.type, provider.baseUrl.trim(), modelId.trim()]);
    const entry = kept.get(key);
    if (entry && now() - entry.askedAt < keptMs) return entry.answer;
    const answer = probe(provider, modelId);
    kept.set(key, { askedAt: now(), answer });
    return answer;
  };
}

const sendWindows = keptRuntimeWindows();

/** The budget of a send: `resolvePromptBudget` with the runtimes' kept answers. */
export function resolveSendBudget(provider: ProviderConfig, modelId: string): Promise<PromptBudget> {
  return resolvePromptBudget(provider, modelId, sendWindows);
}
