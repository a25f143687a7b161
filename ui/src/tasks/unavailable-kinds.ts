// The kinds of task whose part of the application this version does not have yet.
import { asObject } from './json-values';
import { PULSE_REFRESH_TASK_ID } from './task-types';

export const UNAVAILABLE_KINDS = [
  { name: 'Extension actions', text: 'Extension actions are not available in this version of Vesk Tarn.' },
  { name: 'Connected app triggers', text: 'Connected app triggers are not available in this version of Vesk Tarn.' },
] as const;

const textOf = (name: (typeof UNAVAILABLE_KINDS)[number]['name']) =>
  UNAVAILABLE_KINDS.find((kind) => kind.name === name)!.text;

export interface KindFacts {
  id?: string;
  jobKind: string;
  resourceKind?: string | null;
  resourceId?: string | null;
  triggerKind: string;
  payload: unknown;
  state?: Record<string, unknown>;
}

/** A task that the Davir refresh manages. */
export function isPulseRefresh(facts: Pick<KindFacts, 'id' | 'resourceKind' | 'resourceId' | 'state'>): boolean {
  return (
    facts.id === PULSE_REFRESH_TASK_ID ||
    (facts.resourceKind === 'pulse' && facts.resourceId === 'refresh' && facts.state?.managedBy === 'pulse')
  );
}

/** Why such a task can neither be saved nor run here; null for the kinds that work. */
export function unavailableKindText(facts: KindFacts): string | null {
  if (facts.triggerKind === 'extension.trigger') return textOf('Connected app triggers');
  if (asObject(facts.payload).taskType === 'extension') return textOf('Extension actions');
  return null;
}
