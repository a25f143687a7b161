// The preflight bound to the window's settings, backend, loop and review drawer.
import { useSettingsStore } from '../../data/settings-store';
import { logEvent } from '../../lib/logger';
import { appAssignmentSettings } from '../../models/tasks/app-wiring';
import { appSessionTurnDeps } from '../session/turn-deps';
import { useContextScoutReview } from './review';
import { appContextScoutBackend } from './scan-records';
import type { ContextScoutSendDeps } from './send-hook';

export function appContextScoutDeps(): ContextScoutSendDeps {
  const { runLoop, modelTasks, readTextFile } = appSessionTurnDeps();
  return {
    runLoop,
    // Each run gets services of its own, as a turn does: what they keep lasts one run.
    get loopServices() {
      return appSessionTurnDeps().loopServices;
    },
    modelTasks,
    readTextFile,
    backend: appContextScoutBackend,
    log: logEvent,
    assignmentSettings: appAssignmentSettings,
    settings() {
      const settings = useSettingsStore.getState();
      return {
        enabled: settings.flags.context_scout_enabled,
        confirmBeforeSend: settings.flags.context_scout_confirm_before_send,
        intent: settings.contextScoutIntent,
        depth: settings.contextScoutDepth,
        languages: settings.contextScoutLanguages,
      };
    },
    switchOff: () => useSettingsStore.getState().setFlag('context_scout_enabled', false),
    holdForReview: (held) => useContextScoutReview.getState().hold(held),
  };
}
