// Approving a desktop update from a phone: the update snapshot a phone reads, and single-use
// approvals that expire after five minutes and name the exact update they are for.
import { createId } from '../data/ids';
import type { UpdateState } from '../updates';

export const APPROVAL_LIFETIME_MS = 300_000;
export const TURN_ON_APPROVALS_TEXT = 'Turn on remote update approvals on desktop to update remotely.';
const REFRESH_TEXT = 'Refresh update status and try again.';

export type UpdateView = Pick<UpdateState, 'status' | 'updateAvailable' | 'update' | 'lastCheckedAt' | 'error'>;

export interface UpdateSettings {
  remoteApproval: boolean;
  autoCheck: boolean;
}

interface Approval {
  token: string;
  updateId: string;
  version: string;
  expiresAt: number;
}

function updateMessage(view: UpdateView, settings: UpdateSettings): string {
  if (view.error) return view.error;
  if (view.status === 'checking') return 'Checking for updates.';
  if (view.status === 'installing') return 'Installing update.';
  if (view.status === 'restarting') return 'Restarting desktop.';
  if (view.updateAvailable && view.update) {
    if (!settings.remoteApproval) return TURN_ON_APPROVALS_TEXT;
    return view.update.version ? `Update ${view.update.version} is ready.` : 'An update is ready.';
  }
  if (view.status === 'up_to_date') return 'Desktop is up to date.';
  return 'Check for updates from the desktop or refresh this screen.';
}

const updateIdOf = (view: UpdateView) =>
  view.update ? [view.update.version, view.update.currentVersion, view.update.date ?? ''].join('|') : '';

export class UpdateApprovals {
  private approval: Approval | null = null;
  private readonly used = new Set<string>();

  constructor(private readonly now: () => number = Date.now) {}

  private current(view: UpdateView, settings: UpdateSettings): Approval | null {
    if (!settings.remoteApproval || !view.updateAvailable || !view.update?.version) return null;
    const updateId = updateIdOf(view);
    const kept = this.approval;
    if (kept && kept.updateId === updateId && kept.expiresAt > this.now() && !this.used.has(kept.token)) return kept;
    this.approval = {
      token: createId(32),
      updateId,
      version: view.update.version,
      expiresAt: this.now() + APPROVAL_LIFETIME_MS,
    };
    return this.approval;
  }

  snapshot(view: UpdateView, settings: UpdateSettings) {
    const approval = this.current(view, settings);
    return {
      status: view.status,
      updateAvailable: view.updateAvailable,
      remoteApprovalEnabled: settings.remoteApproval,
      autoCheckEnabled: settings.autoCheck,
      version: view.update?.version ?? null,
      currentVersion: view.update?.currentVersion ?? null,
      checkedAt: view.lastCheckedAt === null ? null : new Date(view.lastCheckedAt).toISOString(),
      message: updateMessage(view, settings),
      approval: approval && { ...approval, expiresAt: new Date(approval.expiresAt).toISOString() },
    };
  }

  /** The refusal text, or null when the install may start (the token is then spent). */
  refusal(view: UpdateView, settings: UpdateSettings, payload: Record<string, unknown>, activePhone: boolean): string | null {
    if (!activePhone) return 'Pair this phone again before applying updates.';
    if (!settings.remoteApproval) return TURN_ON_APPROVALS_TEXT;
    if (!view.updateAvailable || !view.update) return 'No desktop update is ready right now.';
    if (view.status === 'installing' || view.status === 'restarting') return 'The desktop is already applying this update.';
    const { token, updateId, version } = payload;
    const approval = this.approval;
    if (typeof token !== 'string' || typeof updateId !== 'string' || typeof version !== 'string') return REFRESH_TEXT;
    if (
      !approval ||
      approval.token !== token ||
      approval.updateId !== updateId ||
      approval.version !== version ||
      approval.updateId !== updateIdOf(view) ||
      approval.expiresAt <= this.now() ||
      this.used.has(token)
    ) {
      return REFRESH_TEXT;
    }
    this.used.add(token);
    this.approval = null;
    return null;
  }

  clear(): void {
    this.approval = null;
    this.used.clear();
  }
}
