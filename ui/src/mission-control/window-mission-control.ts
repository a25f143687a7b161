// Mission Control of this window: one store, the helper queue, the agent tools, and the saved
// document, read back once the database is open and saved again after every change.
import { runConversationSessionTurn } from '../agent';
import { createConversation, getConversation } from '../data/conversations';
import { useConversationsStore } from '../data/conversations-store';
import type { SqlRunner } from '../data/sql-session';
import { useProvidersStore } from '../models/providers/providers-store';
import { HelperQueue } from './helper-queue';
import { runHelper } from './helper-run';
import { MissionStore } from './mission-store';
import { registerMissionTools } from './mission-tools';
import { debounced, restoreMissions, writeSavedState } from './saved-state';
import type { HelperPlace, SubagentServices } from './subagent-runtime';
import type { TaskCard, TaskForcePreset } from './types';
import {
  appDataProtection,
  conversationProtection,
  protectTaskTurn,
  windowProtectionChoice,
} from '../data-protection';

export const NO_PROVIDER_TEXT = 'Cannot spawn a subagent because no provider/model is selected.';

export const UNSAVED_NOTICE =
  'The saved missions could not be read, so changes are not saved until the app restarts.';

export interface WindowMissionControl {
  store: MissionStore;
  queue: HelperQueue;
}

const subagents: SubagentServices = {
  createConversation,
  runTurn: (request) => runConversationSessionTurn(request),
  async protectTurn(assignment, card) {
    const choice = await conversationProtection(card.sourceConversationId);
    return protectTaskTurn(appDataProtection, {
      prompt: assignment,
      storedText: assignment,
      protectPrompt: choice.prompts,
      protectToolOutputs: choice.toolOutputs,
      keepOriginals: windowProtectionChoice().keepOriginals,
    });
  },
};

/** Where a queued card runs: its source chat's provider, model and folders, else the open chat's. */
async function placeOf(card: TaskCard): Promise<HelperPlace> {
  const activeId = useConversationsStore.getState().activeConversationId;
  const conversation =
    (await getConversation(card.sourceConversationId)) ??
    (activeId ? await getConversation(activeId) : null);
  const providers = useProvidersStore.getState().providers;
  const providerConfig = providers.find((provider) => provider.id === conversation?.providerId);
  if (!conversation || !providerConfig || !conversation.model) throw new Error(NO_PROVIDER_TEXT);
  return {
    providerConfig,
    availableProviders: providers,
    model: conversation.model,
    workspacePath: conversation.workspacePath,
    directoryAccess: conversation.directoryAccess,
  };
}

function queueExecutor(store: MissionStore) {
  return async (card: TaskCard, preset: TaskForcePreset) => {
    let place: HelperPlace;
    try {
      place = await placeOf(card);
    } catch (error) {
      store.updateCard(
        card.missionId,
        card.id,
        {
          status: 'failed',
          column: 'blocked',
          nextAction: 'Review subagent failure',
          evidence: [error instanceof Error ? error.message : String(error)],
        },
        `${preset.name} failed`,
      );
      return;
    }
    await runHelper(store, subagents, { missionId: card.missionId, cardId: card.id, preset, place });
  };
}

let started: WindowMissionControl | null = null;

/** Starts Mission Control over `db` the first time; later calls answer the same one. */
export function startMissionControl(db: SqlRunner): WindowMissionControl {
  if (started) return started;
  const store = new MissionStore();
  const queue = new HelperQueue(store);
  registerMissionTools({ store, queue, subagents });
  const save = debounced(() => {
    writeSavedState(db, store.saved()).catch((error: unknown) =>
      console.error('[mission-control] failed to save missions', error),
    );
  });
  // Saving starts once the saved missions are read, so that nothing is written over them blindly.
  void restoreMissions(db, store)
    .then((problem) => {
      if (problem) console.error('[mission-control] failed to restore saved missions', problem);
      store.setNotice(problem);
      store.subscribe(({ save: saves }) => {
        if (saves) save.schedule();
      });
    })
    .catch((error: unknown) => {
      console.error('[mission-control] failed to restore saved missions', error);
      store.setNotice(UNSAVED_NOTICE);
    })
    .finally(() => queue.setExecutor(queueExecutor(store)));
  started = { store, queue };
  return started;
}

/** The window's Mission Control; null until the tool layer has started. */
export function windowMissionControl(): WindowMissionControl | null {
  return started;
}
