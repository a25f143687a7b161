// Bulk install, update and remove: one extension after another, with the progress the dialog shows.

export type BulkKind = 'install' | 'update' | 'remove';

export interface BulkProgress {
  title: string;
  completed: number;
  total: number;
}

const TITLES: Record<BulkKind, string> = {
  install: 'Installing extensions',
  update: 'Updating extensions',
  remove: 'Removing extensions',
};

export function progressText(progress: BulkProgress): string {
  const percent = progress.total === 0 ? 100 : Math.round((progress.completed / progress.total) * 100);
  return `${progress.completed}/${progress.total} (${percent}%)`;
}

/** Runs `action` for every item in turn, reporting progress; returns the failures by item. */
export async function runBulk<T>(
  kind: BulkKind,
  items: readonly T[],
  action: (item: T) => Promise<void>,
  onProgress: (progress: BulkProgress) => void,
): Promise<{ item: T; error: unknown }[]> {
  const failures: { item: T; error: unknown }[] = [];
  const title = TITLES[kind];
  onProgress({ title, completed: 0, total: items.length });
  for (const [index, item] of items.entries()) {
    try {
      await action(item);
    } catch (error) {
      failures.push({ item, error });
    }
    onProgress({ title, completed: index + 1, total: items.length });
  }
  return failures;
}
