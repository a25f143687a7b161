// What the provider form edits, and the rules that turn it into a provider to save. Token counts
// are kept as typed; empty means "Auto".

import type { CustomModelInput, ProviderRecordInput } from './provider-repository';
import { baseUrlProblem, type ProviderConfig } from './provider-types';
import {
  PROVIDER_SETUP_OPTIONS,
  setupOption,
  setupOptionOf,
  type ProviderSetupOptionId,
} from './setup-options';

export interface BudgetDraft {
  contextWindowTokens: string;
  reservedOutputTokens: string;
}

export interface CustomModelDraft extends BudgetDraft {
  id?: string;
  modelId: string;
  displayName: string;
  capabilities: string[];
  metadata: Record<string, unknown> | null;
}

export interface ProviderDraft {
  /** Absent until the first save. */
  id?: string;
  optionId: ProviderSetupOptionId;
  name: string;
  apiKey: string;
  baseUrl: string;
  metadata: Record<string, unknown> | null;
  budget: BudgetDraft;
  customModels: CustomModelDraft[];
  hidden: boolean;
  sortOrder?: number;
}

export interface DraftProblems {
  name?: 'Required';
  baseUrl?: string;
  apiKey?: 'Required';
  /** Positions of custom models without an id. */
  customModels: number[];
}

const EMPTY_BUDGET: BudgetDraft = { contextWindowTokens: '', reservedOutputTokens: '' };

function budgetDraftOf(metadata: Record<string, unknown> | null): BudgetDraft {
  const budget = metadata?.promptBudget as Record<string, unknown> | undefined;
  const text = (value: unknown) => (typeof value === 'number' && value > 0 ? String(value) : '');
  return {
    contextWindowTokens: text(budget?.contextWindowTokens),
    reservedOutputTokens: text(budget?.reservedOutputTokens),
  };
}

/** The positive whole token counts of a budget draft ("Auto" ones left out). */
function budgetOf(draft: BudgetDraft): Record<string, number> {
  const budget: Record<string, number> = {};
  for (const key of ['contextWindowTokens', 'reservedOutputTokens'] as const) {
    const value = Math.round(Number(draft[key].trim()));
    if (draft[key].trim() !== '' && Number.isFinite(value) && value > 0) budget[key] = value;
  }
  return budget;
}

function withBudget(
  metadata: Record<string, unknown> | null,
  draft: BudgetDraft,
): Record<string, unknown> | null {
  const next = { ...metadata };
  // The form owns the two token counts; other budget keys (compaction ratios) stay.
  const budget: Record<string, unknown> = { ...(metadata?.promptBudget as object | undefined) };
  delete budget.contextWindowTokens;
  delete budget.reservedOutputTokens;
  Object.assign(budget, budgetOf(draft));
  if (Object.keys(budget).length > 0) next.promptBudget = budget;
  else delete next.promptBudget;
  return Object.keys(next).length > 0 ? next : null;
}

export function newProviderDraft(): ProviderDraft {
  const option = PROVIDER_SETUP_OPTIONS[0]!;
  return {
    optionId: option.id,
    name: '',
    apiKey: '',
    baseUrl: option.defaultBaseUrl(),
    metadata: null,
    budget: { ...EMPTY_BUDGET },
    customModels: [],
    hidden: false,
  };
}

/**
 * What a caller may fill in ahead (onboarding): an option or a type, and any typed values. A
 * chosen option starts with its default name.
 */
export interface ProviderPrefill {
  optionId?: ProviderSetupOptionId;
  type?: ProviderConfig['type'];
  name?: string;
  baseUrl?: string;
  apiKey?: string;
}

export function prefilledDraft(prefill: ProviderPrefill): ProviderDraft {
  const optionId = prefill.optionId ?? prefill.type;
  const draft = optionId ? changeDraftOption(newProviderDraft(), optionId) : newProviderDraft();
  return {
    ...draft,
    name: prefill.name ?? (optionId ? setupOption(optionId).defaultName : draft.name),
    baseUrl: prefill.baseUrl ?? draft.baseUrl,
    apiKey: prefill.apiKey ?? draft.apiKey,
  };
}

export function draftFromProvider(provider: ProviderConfig): ProviderDraft {
  return {
    id: provider.id,
    optionId: setupOptionOf(provider).id,
    name: provider.name,
    apiKey: provider.apiKey,
    baseUrl: provider.baseUrl,
    metadata: provider.metadata,
    budget: budgetDraftOf(provider.metadata),
    customModels: provider.customModels.map((model) => ({
      id: model.id,
      modelId: model.modelId,
      displayName: model.displayName ?? '',
      capabilities: model.capabilities,
      metadata: model.metadata,
      ...budgetDraftOf(model.metadata),
    })),
    hidden: provider.hidden,
    sortOrder: provider.sortOrder,
  };
}

/** Switches the form to another option, carrying over what the user typed. */
export function changeDraftOption(
  draft: ProviderDraft,
  optionId: ProviderSetupOptionId,
): ProviderDraft {
  const previous = setupOption(draft.optionId);
  const next = setupOption(optionId);
  const metadata = { ...draft.metadata };
  if (next.preset) metadata.providerPreset = next.preset;
  else delete metadata.providerPreset;
  return {
    ...draft,
    optionId,
    name: draft.name === previous.defaultName ? next.defaultName : draft.name,
    baseUrl:
      draft.baseUrl === previous.defaultBaseUrl() || previous.hidesBaseUrl
        ? next.defaultBaseUrl()
        : draft.baseUrl,
    apiKey: next.asksForKey ? draft.apiKey : '',
    metadata: Object.keys(metadata).length > 0 ? metadata : null,
  };
}

export function draftProblems(draft: ProviderDraft): DraftProblems {
  const option = setupOption(draft.optionId);
  const problems: DraftProblems = { customModels: [] };
  if (draft.name.trim() === '') problems.name = 'Required';
  if (!option.hidesBaseUrl) {
    if (draft.baseUrl.trim() === '') problems.baseUrl = 'Required';
    else problems.baseUrl = baseUrlProblem(draft.baseUrl) ?? undefined;
  }
  if (option.keyRequired && draft.apiKey.trim() === '') problems.apiKey = 'Required';
  draft.customModels.forEach((model, index) => {
    if (model.modelId.trim() === '') problems.customModels.push(index);
  });
  return problems;
}

export function canSaveDraft(draft: ProviderDraft): boolean {
  const problems = draftProblems(draft);
  return (
    !problems.name && !problems.baseUrl && !problems.apiKey && problems.customModels.length === 0
  );
}

/** The provider to save: trimmed texts, custom models unique by id, a new id when there is none. */
export function draftToRecord(draft: ProviderDraft): ProviderRecordInput {
  const option = setupOption(draft.optionId);
  const seen = new Set<string>();
  const customModels: CustomModelInput[] = [];
  for (const model of draft.customModels) {
    const modelId = model.modelId.trim();
    if (seen.has(modelId)) continue;
    seen.add(modelId);
    customModels.push({
      id: model.id,
      modelId,
      displayName: model.displayName.trim() === '' ? null : model.displayName.trim(),
      capabilities: model.capabilities,
      metadata: withBudget(model.metadata, model),
    });
  }
  return {
    id: draft.id ?? crypto.randomUUID(),
    name: draft.name.trim(),
    type: option.type,
    apiKey: draft.apiKey.trim(),
    baseUrl: option.hidesBaseUrl ? option.defaultBaseUrl() : draft.baseUrl.trim(),
    metadata: withBudget(draft.metadata, draft.budget),
    hidden: draft.hidden,
    sortOrder: draft.sortOrder,
    customModels,
  };
}

/** The form's fields that can have a problem; custom model ids are "model-{index}". */
export type DraftField = 'name' | 'baseUrl' | 'apiKey' | `model-${number}`;

/**
 * The problems the form shows: those of fields the user has touched, or all of them once a save
 * was tried, so an untouched new form shows none.
 */
export function shownProblems(
  problems: DraftProblems,
  touched: ReadonlySet<DraftField>,
  saveTried: boolean,
): DraftProblems {
  const shown = (field: DraftField) => saveTried || touched.has(field);
  return {
    name: shown('name') ? problems.name : undefined,
    baseUrl: shown('baseUrl') ? problems.baseUrl : undefined,
    apiKey: shown('apiKey') ? problems.apiKey : undefined,
    customModels: problems.customModels.filter((index) => shown(`model-${index}`)),
  };
}
