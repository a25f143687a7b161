// Words the board shows for card and mission states.
import type { CardColumn, CardStatus, MissionStatus } from './types';

export const COLUMNS: readonly { id: CardColumn; label: string }[] = [
  { id: 'backlog', label: 'Backlog' },
  { id: 'active', label: 'Active' },
  { id: 'blocked', label: 'Blocked' },
  { id: 'review', label: 'Review' },
  { id: 'done', label: 'Done' },
];

export const CARD_STATUS_LABELS: Record<CardStatus, string> = {
  queued: 'Queued',
  running: 'Running',
  waiting_on_approval: 'Waiting for approval',
  review: 'Ready for review',
  done: 'Done',
  failed: 'Failed',
  blocked: 'Blocked',
};

export const MISSION_STATUS_LABELS: Record<MissionStatus, string> = {
  idle: 'Idle',
  running: 'Running',
  blocked: 'Needs you',
  review: 'Ready for review',
  complete: 'Complete',
};

export const canStop = (status: CardStatus) =>
  status === 'running' || status === 'waiting_on_approval' || status === 'queued';
