// What the title bar and the App updates block say about the update store.
import type { UpdateState } from './update-store';

type StatusView = Pick<UpdateState, 'status' | 'update' | 'updateAvailable' | 'lastCheckedAt' | 'error' | 'download'>;

export function updateButtonLabel(update: UpdateState['update']): string {
  return update?.version ? `Update ${update.version} ready` : 'Update ready';
}

/** "45 %" of the download, or null before its size is known. */
export function downloadPercent(download: UpdateState['download']): string | null {
  if (!download?.total) return null;
  return `${Math.min(100, Math.floor((download.received / download.total) * 100))} %`;
}

export function lastCheckedText(at: number, locale?: string): string {
  const time = new Date(at);
  if (Number.isNaN(time.getTime())) return 'Last checked at recently.';
  const clock = time.toLocaleTimeString(locale, { hour: 'numeric', minute: '2-digit' });
  return `Last checked at ${clock}.`;
}

/** The block's status line, the first that applies; null for none. */
export function updateStatusLine(state: StatusView, locale?: string): { text: string; alert: boolean } | null {
  if (state.error) return { text: state.error, alert: true };
  const line = (text: string) => ({ text, alert: false });
  if (state.status === 'checking') return line('Checking for updates.');
  if (state.status === 'installing') return line('Installing update.');
  if (state.status === 'restarting') return line('Restarting Vesk Tarn.');
  if (state.updateAvailable) {
    return line(state.update?.version ? `Update ${state.update.version} is ready.` : 'An update is ready.');
  }
  if (state.status === 'up_to_date') return line('Vesk Tarn is up to date.');
  if (state.lastCheckedAt !== null) return line(lastCheckedText(state.lastCheckedAt, locale));
  return null;
}
