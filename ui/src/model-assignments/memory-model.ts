// The model the memory tasks (reconcile, pack revision) run on.
import type { ProviderConfig } from '../models/providers/provider-types';
import {
  readModelAssignments,
  UNAVAILABLE_ASSIGNED_PROVIDER,
  type AssignmentSettings,
  type ModelAssignments,
} from '../models/tasks/model-assignments';
import type { TaskModel } from '../models/tasks/task-deps';

export const MEMORY_ASSIGNMENT = 'memory';
export const NO_MEMORY_MODEL = 'Choose a provider and model before reconciling memory.';

interface ModelRef {
  providerId?: string | null;
  model?: string | null;
}

export interface MemoryModelInputs {
  providers: readonly ProviderConfig[];
  /** The conversation's own provider and model. */
  conversation?: ModelRef | null;
  /** The provider and model of the session's last turn. */
  lastUsed?: ModelRef | null;
  fallbackProvider?: ProviderConfig | null;
  fallbackModel?: string | null;
}

export type MemoryTaskModel = TaskModel & { unavailableReason?: string };

function complete(ref: ModelRef | null | undefined): { providerId: string; model: string } | null {
  const providerId = ref?.providerId?.trim() ?? '';
  const model = ref?.model?.trim() ?? '';
  return providerId && model ? { providerId, model } : null;
}

/**
 * The `memory` assignment, else the conversation's model, else the session's last one, else the
 * fallback. A choice whose provider is gone runs on the fallback provider (and its model, when
 * given); without any provider record it throws.
 */
export function resolveMemoryModel(
  assignments: ModelAssignments,
  inputs: MemoryModelInputs,
): MemoryTaskModel {
  const assigned = complete(assignments[MEMORY_ASSIGNMENT]);
  const fallbackModel = inputs.fallbackModel?.trim() || null;
  const fallback = inputs.fallbackProvider
    ? complete({ providerId: inputs.fallbackProvider.id, model: fallbackModel })
    : null;
  const choice =
    assigned ?? complete(inputs.conversation) ?? complete(inputs.lastUsed) ?? fallback;
  if (!choice) throw new Error(NO_MEMORY_MODEL);
  const listed = inputs.providers.find((provider) => provider.id === choice.providerId);
  const providerConfig = listed ?? inputs.fallbackProvider;
  if (!providerConfig) throw new Error(NO_MEMORY_MODEL);
  const resolved: MemoryTaskModel = {
    providerConfig,
    model: listed ? choice.model : (fallbackModel ?? choice.model),
    assignmentId: MEMORY_ASSIGNMENT,
    assignmentSource: assigned && listed ? 'assignment' : 'fallback',
    assignmentConfigured: assigned !== null,
  };
  if (assigned && !listed) resolved.unavailableReason = UNAVAILABLE_ASSIGNED_PROVIDER;
  return resolved;
}

/** Reads the stored assignments, then resolves as above. */
export async function lookupMemoryModel(
  settings: AssignmentSettings,
  inputs: MemoryModelInputs,
): Promise<MemoryTaskModel> {
  const assignments = await readModelAssignments(settings).catch(() => ({}));
  return resolveMemoryModel(assignments, inputs);
}
