// Runs one card's helper and keeps its card up to date from the helper's turn events.
import type { TurnEvent } from '../agent/assistant/live-answer';
import { errorMessage } from '../lib/backend';
import type { SessionTask } from '../tools/tasks/session-tasks';
import { isAbortError } from '../tools/errors';
import type { MissionStore } from './mission-store';
import { type HelperPlace, spawnSubagent, type SubagentServices } from './subagent-runtime';
import { cut } from './text';
import type { MissionDraft, TaskForcePreset } from './types';

export const DEFAULT_HELPER_CRITERIA = ['Return findings, evidence, risks, and next action'];
export const DEFAULT_HELPER_RULES = [
  'Ask before risky tools',
  'Stay within the assigned task',
  'Return control to the main chat when done',
];

export interface HelperRun {
  missionId: string;
  cardId: string;
  preset: TaskForcePreset;
  place: HelperPlace;
  /** Replace the preset's output contract and boundaries in the helper's draft. */
  successCriteria?: string[];
  approvalRules?: string[];
  /** The caller's cancellation; stopping the card aborts the run too. */
  signal?: AbortSignal;
}

export type HelperOutcome =
  | { ok: true; handoff: string; childConversationId: string }
  | { ok: false; message: string };

const nonEmpty = (lines: string[] | undefined) => (lines && lines.length > 0 ? lines : undefined);

export function helperDraft(mission: { objective: string }, run: HelperRun): MissionDraft {
  return {
    objective: mission.objective,
    successCriteria:
      nonEmpty(run.successCriteria) ?? nonEmpty(run.preset.outputContract) ?? DEFAULT_HELPER_CRITERIA,
    selectedPresetIds: [run.preset.id],
    autonomy: 'balanced',
    contextMode: 'fresh',
    approvalRules:
      nonEmpty(run.approvalRules) ?? nonEmpty(run.preset.boundaries) ?? DEFAULT_HELPER_RULES,
  };
}

function planText(tasks: readonly SessionTask[]): string {
  return tasks
    .slice(0, 3)
    .map((task) => `${task.title} (${task.status.replace(/_/g, ' ')})`)
    .join(', ');
}

/** The card change each helper event makes. */
function onHelperEvent(store: MissionStore, run: HelperRun, event: TurnEvent): void {
  const { missionId, cardId, preset } = run;
  const name = preset.name;
  const update = store.updateCard.bind(store, missionId, cardId);
  switch (event.type) {
    case 'tool_call_start': {
      const tool = event.toolCall.name;
      update(
        {
          status: 'running',
          column: 'active',
          nextAction: `Requesting ${tool}`,
          evidence: [`${name} requested ${tool}`],
        },
        `${name} requested ${tool}`,
      );
      return;
    }
    case 'tool_executing':
      update({ nextAction: 'Tool executing' }, `${name} tool is executing`);
      return;
    case 'tool_result':
      if (event.isError) {
        update(
          { status: 'blocked', column: 'blocked', nextAction: 'Review tool failure', evidence: ['Tool failed'] },
          `${name} received a tool error`,
        );
      } else {
        update(
          {
            status: 'running',
            column: 'active',
            nextAction: 'Continuing handoff',
            evidence: ['Tool result captured'],
          },
          `${name} captured tool evidence`,
        );
      }
      return;
    case 'tasks_updated':
      update(
        { evidence: [`Plan: ${planText(event.tasks)}`], nextAction: 'Following helper plan' },
        `${name} updated its plan`,
      );
      return;
    case 'error':
      update(
        { status: 'failed', column: 'blocked', nextAction: 'Review runtime error', evidence: [cut(event.message, 160)] },
        `${name} hit an error`,
      );
      return;
    default:
  }
}

/** Runs the helper of a started card; never throws. */
export async function runHelper(
  store: MissionStore,
  services: SubagentServices,
  run: HelperRun,
): Promise<HelperOutcome> {
  const { missionId, cardId, preset } = run;
  const mission = store.mission(missionId);
  const card = store.card(missionId, cardId);
  if (!mission || !card) return { ok: false, message: 'The Mission Control card no longer exists.' };
  const controller = new AbortController();
  const abort = () => controller.abort();
  if (run.signal?.aborted) controller.abort();
  run.signal?.addEventListener('abort', abort, { once: true });
  const unregister = store.registerRun(missionId, cardId, controller);
  // An error the answer carries: the turn ended, but the helper did not do its work.
  let failure: string | null = null;
  try {
    const { result, conversationId } = await spawnSubagent(services, {
      preset,
      draft: helperDraft(mission, run),
      card,
      place: run.place,
      signal: controller.signal,
      onEvent: (event) => {
        if (event.type === 'error') failure = event.message;
        onHelperEvent(store, run, event);
      },
      requestPermission: (call) => store.requestApproval(missionId, cardId, preset, call),
    });
    const handoff = result.assistantContent;
    if (failure !== null) {
      store.updateCard(
        missionId,
        cardId,
        {
          childConversationId: conversationId,
          tokens: { input: result.usage.inputTokens, output: result.usage.outputTokens },
        },
        `${preset.name} failed`,
      );
      return { ok: false, message: failure };
    }
    store.updateCard(
      missionId,
      cardId,
      {
        status: 'review',
        column: 'review',
        nextAction: 'Review handoff',
        childConversationId: conversationId,
        tokens: { input: result.usage.inputTokens, output: result.usage.outputTokens },
        evidence: [`Child conversation: ${conversationId}`, `Handoff: ${cut(handoff, 240)}`],
      },
      `${preset.name} returned a handoff for ${card.title}`,
    );
    return { ok: true, handoff, childConversationId: conversationId };
  } catch (error) {
    const aborted = controller.signal.aborted || isAbortError(error);
    const message = errorMessage(error) || (aborted ? 'Cancelled' : 'The helper stopped.');
    const stoppedByUser = store.card(missionId, cardId)?.status === 'blocked' && aborted;
    store.updateCard(
      missionId,
      cardId,
      stoppedByUser
        ? {}
        : {
            status: aborted ? 'blocked' : 'failed',
            column: 'blocked',
            nextAction: aborted ? 'Cancelled' : 'Review subagent failure',
            evidence: [cut(message, 180)],
          },
      aborted ? `${preset.name} was cancelled` : `${preset.name} failed`,
    );
    return { ok: false, message };
  } finally {
    store.rejectPendingOf(missionId, cardId);
    unregister();
    run.signal?.removeEventListener('abort', abort);
  }
}
