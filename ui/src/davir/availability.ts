// Whether Davir may run: its setting and the model assigned to it.
import { getSetting, setSetting } from '../data/settings';
import { PULSE_ASSIGNMENT, PULSE_ENABLED_SETTING } from '../model-assignments';
import { readModelAssignments, type ModelAssignment } from '../models/tasks/model-assignments';
import type { ProviderConfig } from '../models/providers/provider-types';
import { ensurePulseRefreshTask, pausePulseRefreshTask } from './refresh-task';

export const NO_MODEL_TEXT = 'Choose a Davir model to turn this on.';
export const PROVIDER_GONE_TEXT = 'The selected Davir provider is not available.';

export interface PulseModelAvailability {
  available: boolean;
  selection: ModelAssignment | null;
  provider: ProviderConfig | null;
  reason: string | null;
}

export function resolvePulseModelAvailability(
  selection: ModelAssignment | null,
  providers: readonly ProviderConfig[],
): PulseModelAvailability {
  const unavailable = (reason: string, provider: ProviderConfig | null = null) => ({ available: false, selection, provider, reason });
  if (!selection) return unavailable(NO_MODEL_TEXT);
  const provider = providers.find((entry) => entry.id === selection.providerId && !entry.hidden);
  if (!provider) return unavailable(PROVIDER_GONE_TEXT);
  if (!selection.model.trim()) return unavailable(NO_MODEL_TEXT, provider);
  return { available: true, selection, provider, reason: null };
}

export async function getPulseModelAvailability(providers: readonly ProviderConfig[]): Promise<PulseModelAvailability> {
  const assignments = await readModelAssignments({ get: getSetting, set: setSetting });
  return resolvePulseModelAvailability(assignments[PULSE_ASSIGNMENT] ?? null, providers);
}

export async function getPulseEnabledPreference(): Promise<boolean> {
  return (await getSetting(PULSE_ENABLED_SETTING)) === true;
}

/** Turning Davir on makes sure its refresh task exists and runs; turning it off pauses the task. */
export async function setPulseEnabledPreference(enabled: boolean): Promise<void> {
  await setSetting(PULSE_ENABLED_SETTING, enabled);
  if (enabled) await ensurePulseRefreshTask();
  else await pausePulseRefreshTask();
}
