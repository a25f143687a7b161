// Rules over one mission: its status, its place in the list, and how a change to a card lands.
import { uniqueTexts } from './text';
import type { CardStatus, Mission, MissionDraft, MissionStatus, TaskCard } from './types';

export const DEFAULT_OBJECTIVE = 'Helping with your chat.';
export const DEFAULT_SUCCESS_CRITERIA = [
  'Bring in fresh eyes when it helps',
  'Keep each task small and backed by evidence',
  'Return clear results to your chat',
];
export const DEFAULT_APPROVAL_RULES = [
  'Ask before anything risky',
  'Keep you in control',
  'Do not stray from the task without reason',
];

export function defaultDraft(objective: string, presetIds: string[]): MissionDraft {
  return {
    objective,
    successCriteria: [...DEFAULT_SUCCESS_CRITERIA],
    selectedPresetIds: presetIds,
    autonomy: 'balanced',
    contextMode: 'fresh',
    approvalRules: [...DEFAULT_APPROVAL_RULES],
  };
}

const hasCard = (mission: Mission, statuses: CardStatus[]) =>
  mission.cards.some((card) => statuses.includes(card.status));

export function pendingDecisionCount(mission: Mission): number {
  return mission.decisions.filter((decision) => decision.status === 'pending').length;
}

export function missionStatus(mission: Mission): MissionStatus {
  const { cards } = mission;
  if (pendingDecisionCount(mission) > 0 || hasCard(mission, ['failed', 'blocked'])) return 'blocked';
  if (hasCard(mission, ['running', 'waiting_on_approval'])) return 'running';
  if (cards.length > 0 && cards.every((card) => card.status === 'done')) return 'complete';
  if (hasCard(mission, ['review'])) return 'review';
  if (cards.length > 0 && cards.every((card) => card.status === 'queued')) return 'idle';
  return cards.length > 0 ? 'running' : 'idle';
}

function weight(mission: Mission): number {
  const pending = pendingDecisionCount(mission);
  if (pending > 0) return 40 + pending;
  return { blocked: 30, running: 20, review: 10, idle: 0, complete: 0 }[mission.status];
}

/** Highest weight first, then the most recently updated. */
export function orderMissions(missions: readonly Mission[]): Mission[] {
  return [...missions].sort(
    (a, b) => weight(b) - weight(a) || b.updatedAt.localeCompare(a.updatedAt),
  );
}

/** The mission with its status recomputed and its active card settled after touching `cardId`. */
export function settleMission(mission: Mission, touchedCardId: string | null, now: string): Mission {
  const exists = (id: string | null) => id !== null && mission.cards.some((card) => card.id === id);
  const activeCardId = exists(mission.activeCardId)
    ? mission.activeCardId
    : exists(touchedCardId)
      ? touchedCardId
      : (mission.cards[0]?.id ?? null);
  return { ...mission, status: missionStatus(mission), activeCardId, updatedAt: now };
}

export interface CardChange {
  status?: CardStatus;
  column?: TaskCard['column'];
  nextAction?: string;
  evidence?: string[];
  childConversationId?: string;
  tokens?: TaskCard['tokens'];
  startedAt?: string;
  ownerPresetId?: string;
  ownerName?: string;
}

const FINISHED: readonly CardStatus[] = ['done', 'review', 'failed'];

/** The card with `change` merged: evidence appended (each once), finish time when it ends. */
export function changeCard(card: TaskCard, change: CardChange, now: string): TaskCard {
  const { evidence, ...rest } = change;
  const becameFinished =
    change.status !== undefined && change.status !== card.status && FINISHED.includes(change.status);
  return {
    ...card,
    ...rest,
    evidence: evidence ? uniqueTexts([...card.evidence, ...evidence]) : card.evidence,
    completedAt: becameFinished ? now : card.completedAt,
    updatedLabel: 'just now',
  };
}

/** The log with `line` as its newest entry. */
export function logged(mission: Mission, line: string | undefined): Mission {
  return line ? { ...mission, runLog: [line, ...mission.runLog] } : mission;
}
