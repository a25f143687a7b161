// After a tool changed tasks or runs: the task screen's lists are read again.
import { useTasksStore } from '../../tasks/tasks-store';

export function reloadTaskLists(): void {
  void useTasksStore.getState().load().catch(() => undefined);
}
