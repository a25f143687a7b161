// Which provider and model a playbook runs with: its own override, else the caller's fallback.
import type { Playbook } from './playbook-types';

export interface ExecutionTarget {
  providerId: string;
  model: string;
}

/** Both halves trimmed and non-empty, else none. */
export function normalizePlaybookModelOverride(
  providerId: string | null | undefined,
  model: string | null | undefined,
): ExecutionTarget | null {
  const provider = providerId?.trim() ?? '';
  const name = model?.trim() ?? '';
  return provider && name ? { providerId: provider, model: name } : null;
}

export function getPlaybookModelOverride(playbook: Pick<Playbook, 'provider_id' | 'model'>): ExecutionTarget | null {
  return normalizePlaybookModelOverride(playbook.provider_id, playbook.model);
}

export function resolvePlaybookExecutionTarget(
  playbook: Pick<Playbook, 'provider_id' | 'model'>,
  fallbackProviderId: string | null | undefined,
  fallbackModel: string | null | undefined,
): ExecutionTarget | null {
  return getPlaybookModelOverride(playbook) ?? normalizePlaybookModelOverride(fallbackProviderId, fallbackModel);
}
