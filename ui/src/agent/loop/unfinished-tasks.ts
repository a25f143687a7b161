// Whether the visible task list still has work, which makes the loop remind the model of it.

export function hasUnfinishedTasks(tasks: readonly { status: string }[] | undefined): boolean {
  return (tasks ?? []).some((task) => task.status !== 'completed');
}
