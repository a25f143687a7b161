// The progress reports the backend sends while a target of the service update notice updates.
import { listen, type UnlistenFn } from '../lib/backend';
import {
  MANAGED_SERVICE_PROGRESS_EVENT,
  type ManagedServiceProgress,
} from '../models/managed-services/managed-service-commands';
import type { UpdateTarget } from './service-notice';

const CONTEXT_SAVER_PROGRESS_EVENT = 'context-saver:progress';

/** A report of the Output Trimming install; its message already names the download's percentage. */
interface ContextSaverProgress {
  stage: string;
  progress: number;
  message: string;
}

function managedText(progress: ManagedServiceProgress): string {
  const message = progress.message || 'Updating';
  return progress.progress > 0 ? `${message} ${Math.round(progress.progress * 100)} %` : message;
}

/** Calls `show` with the text of each report on the update of `target`; answers the unlisten. */
export function followUpdateProgress(target: UpdateTarget, show: (text: string) => void): Promise<UnlistenFn> {
  if (target.source === 'managed') {
    return listen<ManagedServiceProgress>(MANAGED_SERVICE_PROGRESS_EVENT, (progress) => {
      if (progress.service_id === target.id) show(managedText(progress));
    });
  }
  if (target.source === 'context_saver') {
    return listen<ContextSaverProgress>(CONTEXT_SAVER_PROGRESS_EVENT, (progress) => show(progress.message || 'Updating'));
  }
  // The computer-use driver's install sends no reports.
  return Promise.resolve(() => undefined);
}
