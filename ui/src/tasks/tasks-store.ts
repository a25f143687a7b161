// The tasks, their destinations and recent runs as the task screen shows them.
import { create } from 'zustand';
import { listScheduledJobDestinations, type TaskDestination } from './destinations';
import { listRecentScheduledJobDispatches } from './dispatches';
import { listScheduledJobs } from './task-records';
import type { ScheduledJob, ScheduledJobDispatch } from './task-types';

export interface TasksState {
  tasks: ScheduledJob[];
  destinations: TaskDestination[];
  dispatches: ScheduledJobDispatch[];
  loaded: boolean;
  load(): Promise<void>;
}

/** The tasks the screen lists: prompt jobs that carry a task payload (not scheduled playbooks). */
export function isScreenTask(job: ScheduledJob): boolean {
  return job.job_kind === 'prompt' && 'taskType' in job.payload;
}

export const useTasksStore = create<TasksState>((set) => ({
  tasks: [],
  destinations: [],
  dispatches: [],
  loaded: false,
  async load() {
    const [tasks, destinations, dispatches] = await Promise.all([
      listScheduledJobs({ jobKind: 'prompt' }),
      listScheduledJobDestinations(),
      listRecentScheduledJobDispatches({ limit: 200 }),
    ]);
    set({ tasks: tasks.filter(isScreenTask), destinations, dispatches, loaded: true });
  },
}));
