// Which provider and model a conversation's turns go to, and the two remembered choices.

import { modelsData } from '../data-access';
import type { ProviderConfig } from '../providers/provider-types';

export interface ModelChoice {
  providerId: string;
  model: string;
}

/** Virtual models that extensions contribute are chosen under this provider id. */
export const VIRTUAL_PROVIDER_ID = 'vesk.virtual';

export const DEFAULT_MODEL_SETTING = 'default_model';
export const LAST_SELECTED_MODEL_SETTING = 'last_selected_model';

export function isModelChoice(value: unknown): value is ModelChoice {
  const choice = value as Partial<ModelChoice> | null;
  return (
    choice !== null &&
    typeof choice === 'object' &&
    typeof choice.providerId === 'string' &&
    choice.providerId !== '' &&
    typeof choice.model === 'string' &&
    choice.model !== ''
  );
}

export interface ComposerModelCandidates {
  /** What the composer has selected. */
  selection?: ModelChoice | null;
  /** The active conversation's provider and model. */
  conversation?: { providerId: string | null; model: string | null } | null;
  defaultModel?: ModelChoice | null;
  lastSelectedModel?: ModelChoice | null;
}

/** The first candidate whose provider exists and is not hidden; none when no candidate is usable. */
export function resolveComposerModel(
  providers: Pick<ProviderConfig, 'id' | 'hidden'>[],
  candidates: ComposerModelCandidates,
): ModelChoice | null {
  const usable = (choice: unknown): choice is ModelChoice =>
    isModelChoice(choice) &&
    (choice.providerId === VIRTUAL_PROVIDER_ID ||
      providers.some((provider) => provider.id === choice.providerId && !provider.hidden));
  const ordered = [
    candidates.selection,
    candidates.conversation,
    candidates.defaultModel,
    candidates.lastSelectedModel,
  ];
  for (const choice of ordered) {
    if (usable(choice)) return { providerId: choice.providerId, model: choice.model };
  }
  return null;
}

async function readChoice(key: string): Promise<ModelChoice | null> {
  const value = await modelsData().getSetting(key);
  return isModelChoice(value) ? value : null;
}

export function readDefaultModel(): Promise<ModelChoice | null> {
  return readChoice(DEFAULT_MODEL_SETTING);
}

export function readLastSelectedModel(): Promise<ModelChoice | null> {
  return readChoice(LAST_SELECTED_MODEL_SETTING);
}

/** Stores the default model; null removes it ("Remove as default"). */
export function setDefaultModel(choice: ModelChoice | null): Promise<void> {
  return modelsData().setSetting(DEFAULT_MODEL_SETTING, choice);
}

export function rememberSelectedModel(choice: ModelChoice): Promise<void> {
  return modelsData().setSetting(LAST_SELECTED_MODEL_SETTING, choice);
}
