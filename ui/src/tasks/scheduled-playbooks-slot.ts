// What the scheduler needs of Playbooks, which live above it: the window's tool layer hands it in.
import type { AppTool } from '../tools';
import type { KindOutcome } from './task-runs';
import type { PlaybookPayload, ScheduledJob, ScheduledJobDispatch } from './task-types';
import type { TurnServices } from './unattended-turn';

/** What a Playbook schedule's listing shows of its Playbook. */
export interface ScheduledPlaybook {
  id: string;
  name: string;
  manifest: { inputs: readonly { key: string; type: string }[] };
}

export interface ScheduledPlaybooks {
  /** Runs one dispatch of a Playbook schedule. */
  run(services: TurnServices, job: ScheduledJob, dispatch: ScheduledJobDispatch, payload: PlaybookPayload): Promise<KindOutcome>;
  list(): Promise<ScheduledJob[]>;
  /** The Playbook a schedule names; null when it is gone. */
  resolve(id: string, workspacePath: string | null): Promise<ScheduledPlaybook | null>;
  /** The model's tools for Playbook schedules. */
  tools: Record<string, AppTool>;
  /** Tells the Playbooks screen that a run changed its list. */
  announceChanged(): void;
}

let provided: ScheduledPlaybooks | null = null;

/** Set by the window's tool layer before the scheduler or its tools run. */
export function provideScheduledPlaybooks(playbooks: ScheduledPlaybooks): void {
  provided = playbooks;
}

export function scheduledPlaybooks(): ScheduledPlaybooks {
  if (!provided) throw new Error('The scheduler runs Playbooks once the window has handed them in');
  return provided;
}
