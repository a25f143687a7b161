// What the Model Assignments page shows for each assignment.
import {
  MODEL_ASSIGNMENTS,
  UNAVAILABLE_ASSIGNED_PROVIDER,
  type ModelAssignment,
  type ModelAssignments,
} from '../models/tasks/model-assignments';
import type { ProviderConfig } from '../models/providers/provider-types';

export const PULSE_ASSIGNMENT = 'pulse';
export const PULSE_ENABLED_SETTING = 'pulse_enabled';
export const CHAT_MODEL_PLACEHOLDER = 'Use the active chat model';
export const PULSE_PLACEHOLDER = 'Choose Davir model';
export const PULSE_OFF_TEXT = 'Turn on Davir in General Settings to set a model';

export interface AssignmentRow {
  id: string;
  label: string;
  description: string;
  assignment: ModelAssignment | null;
  /** What the picker's button reads: the assigned model, else its placeholder. */
  pickerText: string;
  /** The pulse picker ignores choices while Davir is off. */
  locked: boolean;
  /** Why the task falls back to the chat's model although a model is assigned. */
  notice: string | null;
}

export interface RowInputs {
  assignments: ModelAssignments;
  providers: readonly ProviderConfig[];
  /** Assignments just removed because their provider is gone. */
  removedIds: readonly string[];
  pulseEnabled: boolean;
}

/** One row per built-in assignment, in the table's order, or per definition given. */
export function assignmentRows(
  inputs: RowInputs,
  definitions: readonly { id: string; label: string; description: string }[] = MODEL_ASSIGNMENTS,
): AssignmentRow[] {
  const existing = new Set(inputs.providers.map((provider) => provider.id));
  return definitions.map(({ id, label, description }) => {
    const assignment = inputs.assignments[id] ?? null;
    const isPulse = id === PULSE_ASSIGNMENT;
    const locked = isPulse && !inputs.pulseEnabled;
    const providerGone = assignment !== null && !existing.has(assignment.providerId);
    const unavailable = providerGone || inputs.removedIds.includes(id);
    return {
      id,
      label,
      description,
      assignment,
      pickerText: locked
        ? PULSE_OFF_TEXT
        : (assignment?.model ?? (isPulse ? PULSE_PLACEHOLDER : CHAT_MODEL_PLACEHOLDER)),
      locked,
      notice: unavailable ? UNAVAILABLE_ASSIGNED_PROVIDER : null,
    };
  });
}

/** The assignments a provider's removal cleared, read from an assignments-changed event. */
export function providerRemovalIds(detail: unknown): string[] {
  if (typeof detail !== 'object' || detail === null) return [];
  const { providerId, assignmentIds } = detail as Record<string, unknown>;
  if (typeof providerId !== 'string' || !Array.isArray(assignmentIds)) return [];
  return assignmentIds.filter((id): id is string => typeof id === 'string');
}
