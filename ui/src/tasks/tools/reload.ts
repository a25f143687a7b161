// After a tool changed tasks or runs: the task screen's lists are read again, and a change the
// user did not make themselves is confirmed by a toast.
import { showToast } from '../../lib/toasts';
import { triggerSummary } from '../schedule';
import { useTasksStore } from '../tasks-store';
import type { TaskTrigger } from '../task-types';

export function reloadTaskLists(): void {
  void useTasksStore.getState().load().catch(() => undefined);
}

/** Reloads the lists and shows `title` with "{label} · {trigger summary}". */
export function announceTaskChange(title: string, task: { label: string; trigger: TaskTrigger }): void {
  reloadTaskLists();
  showToast(title, `${task.label} · ${triggerSummary(task.trigger)}`);
}
