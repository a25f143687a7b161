// Rules over helper approvals: which request a remembered rule answers at once, what a new
// decision says, and how answering decisions moves their cards.
import type { ToolCall } from '../tools';
import { changeCard } from './mission-rules';
import {
  describeRequestedAction,
  isRiskyTool,
  RISKY_CONSEQUENCE,
  SAFE_CONSEQUENCE,
} from './requested-action';
import type { ApprovalRule, Decision, Mission, TaskForcePreset } from './types';

/** The answer a mission-wide or per-helper rule, or auto-approval, gives at once, with its reason. */
export function ruledAnswer(
  mission: Mission,
  presetId: string,
  toolName: string,
): [ApprovalRule, string] | null {
  if (mission.allHelperApprovalRule === 'approve') return ['approve', 'Approved for all helpers'];
  if (mission.allHelperApprovalRule === 'reject') return ['reject', 'Denied for all helpers'];
  const rule = mission.helperApprovalRules[presetId];
  if (rule === 'approve') return ['approve', 'Approved from this helper'];
  if (rule === 'reject') return ['reject', 'Denied from this helper'];
  if (mission.approvalMode === 'auto_approve' && !isRiskyTool(toolName)) {
    return ['approve', 'Approved automatically'];
  }
  return null;
}

export function newDecision(
  card: { id: string; title: string },
  preset: TaskForcePreset,
  call: ToolCall,
): Decision {
  return {
    id: `${card.id}:${call.id}`,
    cardId: card.id,
    presetId: preset.id,
    presetName: preset.name,
    title: `${preset.name} needs approval`,
    question: `Approve this action for "${card.title}"?`,
    requestedTool: describeRequestedAction(call),
    requestedToolName: call.name,
    consequence: isRiskyTool(call.name) ? RISKY_CONSEQUENCE : SAFE_CONSEQUENCE,
    status: 'pending',
    toolCallId: call.id,
    toolCallInput: call.input,
    createdAtLabel: 'just now',
    resolvedAt: null,
  };
}

/** The mission with the decisions `ids` answered and their cards moved on. */
export function answerDecisions(
  mission: Mission,
  ids: ReadonlySet<string>,
  answer: ApprovalRule,
  now: string,
): Mission {
  if (ids.size === 0) return mission;
  const status = answer === 'approve' ? ('approved' as const) : ('rejected' as const);
  const decisions = mission.decisions.map((d) => (ids.has(d.id) ? { ...d, status, resolvedAt: now } : d));
  const touched = new Set(mission.decisions.filter((d) => ids.has(d.id)).map((d) => d.cardId));
  const cards = mission.cards.map((card) => {
    if (!touched.has(card.id)) return card;
    if (answer === 'reject') {
      return changeCard(card, { status: 'blocked', column: 'blocked', nextAction: 'You denied this one' }, now);
    }
    const stillPending = decisions.some((d) => d.cardId === card.id && d.status === 'pending');
    return changeCard(
      card,
      stillPending
        ? { status: 'waiting_on_approval', nextAction: 'Waiting for your approval' }
        : { status: 'running', column: 'active', nextAction: 'Working' },
      now,
    );
  });
  return { ...mission, decisions, cards };
}
