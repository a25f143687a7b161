// The task starters of the active extensions as last collected, for the starter library. Every
// change fires the window event "vesktarn:extension-task-starters-changed".
import type { ExtensionRecord } from '../extension-records/records';
import { extensionStarters } from './extension-starters';
import type { TaskStarter } from './starters';

export const TASK_STARTERS_CHANGED_EVENT = 'vesktarn:extension-task-starters-changed';

let current: TaskStarter[] = [];

export const currentExtensionStarters = (): readonly TaskStarter[] => current;

/** Collects the starters of `records` (runtime registrations applied) and tells the window when they changed. */
export function publishExtensionStarters(records: readonly ExtensionRecord[]): void {
  const next = extensionStarters(records);
  if (JSON.stringify(next) === JSON.stringify(current)) return;
  current = next;
  window.dispatchEvent(new CustomEvent(TASK_STARTERS_CHANGED_EVENT));
}
