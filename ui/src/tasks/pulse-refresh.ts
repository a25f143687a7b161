// Whether a task is the Davir refresh, which the screen runs, pauses and resumes but never edits.
import { PULSE_REFRESH_TASK_ID } from './task-types';

export interface PulseFacts {
  id?: string;
  resourceKind?: string | null;
  resourceId?: string | null;
  state?: Record<string, unknown>;
}

/** A task that the Davir refresh manages. */
export function isPulseRefresh(facts: PulseFacts): boolean {
  return (
    facts.id === PULSE_REFRESH_TASK_ID ||
    (facts.resourceKind === 'pulse' && facts.resourceId === 'refresh' && facts.state?.managedBy === 'pulse')
  );
}
