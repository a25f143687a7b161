// handlePulseAction: records what the user did to a card or learning item and answers the
// snapshot as it now reads.
import type { PulseSnapshot } from './snapshot-types';
import { withUserActions } from './snapshot';
import { newestSnapshot, recordAction } from './store';
import { davirDb } from './tables';
import type { PulseActionKind } from './user-actions';

export interface PulseActionRequest {
  cardId: string;
  action: PulseActionKind;
  snoozeUntil?: string | null;
  edit?: { title?: string; detail?: string };
}

export interface PulseActionAnswer {
  ok: true;
  cardId: string;
  action: PulseActionKind;
  snapshot: PulseSnapshot | null;
  message: string;
}

function messageOf(request: PulseActionRequest): string {
  switch (request.action) {
    case 'dismissed':
      return 'Hidden from Davir.';
    case 'snoozed':
      return 'Snoozed.';
    case 'completed':
      return 'Marked done.';
    case 'kept':
      return 'Davir will remember this.';
    case 'edited':
      return request.edit?.title?.trim() || request.edit?.detail?.trim() ? 'Saved.' : 'Opened for review.';
    case 'forgot':
      return 'Forgotten.';
  }
}

export async function handlePulseAction(request: PulseActionRequest, now = new Date()): Promise<PulseActionAnswer> {
  const db = await davirDb();
  const payload =
    request.action === 'snoozed'
      ? { snoozeUntil: request.snoozeUntil ?? null }
      : request.action === 'edited' && request.edit
        ? request.edit
        : null;
  await recordAction(db, { targetId: request.cardId, action: request.action, payload }, now);
  const stored = await newestSnapshot(db);
  return {
    ok: true,
    cardId: request.cardId,
    action: request.action,
    snapshot: stored ? await withUserActions(db, stored, now) : null,
    message: messageOf(request),
  };
}
