// The window's task work: the runner (a scan with recovery at mount, then one per announced
// dispatch), clicks on task alerts and the timed chat-history index refresh.
import {
  appDataProtection,
  getDataProtectionToolOutputsEnabled,
  protectTaskTurn,
} from '../data-protection';
import { useEffect } from 'react';
import { chatRuntime, runConversationSessionTurn } from '../agent';
import { useConversationsStore } from '../data/conversations-store';
import { errorMessage, listen, type UnlistenFn } from '../lib/backend';
import { logger } from '../lib/logger';
import { bringWindowForward } from '../lib/window';
import { invokeOptional } from '../lib/optional-command';
import { useProvidersStore } from '../models/providers/providers-store';
import { useSettingsStore } from '../data/settings-store';
import { DISPATCH_READY_EVENT } from './dispatches';
import { startWindowHistoryIndexRefresh } from './history-index-refresh';
import { fetchLiveSource, listMcpToolRefs } from './live-sources';
import { extensionRuntimeHost } from '../extension-records/lifecycle-hooks';
import { createScheduledJobRunner, EXTENSION_ACTIONS_UNAVAILABLE_TEXT, type ScheduledJobRunner } from './runner';
import { scheduledPlaybooks } from './scheduled-playbooks-slot';
import { useTasksStore } from './tasks-store';

/** Runs `load` now, or once more after the load under way when asked meanwhile. */
function coalesced(load: () => Promise<void>): () => void {
  let running: Promise<void> | null = null;
  let again = false;
  const start = () => {
    running = load()
      .catch(() => undefined)
      .finally(() => {
        running = null;
        if (again) {
          again = false;
          start();
        }
      });
  };
  return () => {
    if (running) again = true;
    else start();
  };
}

const reloadTasks = coalesced(() => useTasksStore.getState().load());

/** The lists a finished run may have changed, reloaded; of the chats, only the run's own. */
export function reloadAfterRun({ conversationId, playbooks }: { conversationId: string | null; playbooks: boolean }): void {
  reloadTasks();
  if (conversationId) {
    useConversationsStore
      .getState()
      .refreshConversation(conversationId)
      .catch(() => undefined);
  }
  if (playbooks) scheduledPlaybooks().announceChanged();
}

export function appScheduledJobRunner(refreshPulse: () => Promise<void>): ScheduledJobRunner {
  return createScheduledJobRunner({
    providers: () => useProvidersStore.getState().providers,
    runTurn: (request) => runConversationSessionTurn(request),
    protectTurn: async (turn) =>
      protectTaskTurn(appDataProtection, {
        ...turn,
        protectToolOutputs: turn.protectToolOutputs ?? (await getDataProtectionToolOutputsEnabled()),
        keepOriginals: useSettingsStore.getState().flags.data_protection_persist_originals_for_reveal,
      }),
    mcpTools: () => listMcpToolRefs().catch(() => []),
    fetchSource: fetchLiveSource,
    runExtensionCommand: (extensionId, command, args) => {
      const host = extensionRuntimeHost();
      return host ? host.runCommand(extensionId, command, args) : Promise.reject(new Error(EXTENSION_ACTIONS_UNAVAILABLE_TEXT));
    },
    refreshPulse,
    reload: reloadAfterRun,
    log: { warn: (message, error) => console.warn(message, error) },
  });
}

/** Runs the window's task dispatches while `enabled`; `refreshPulse` does the Davir refresh task's work. */
export function useScheduledJobRunner(enabled: boolean, refreshPulse: () => Promise<void>): void {
  useEffect(() => {
    if (!enabled) return;
    const runner = appScheduledJobRunner(refreshPulse);
    const scan = (recoverStale: boolean) =>
      runner.scan({ recoverStale }).catch((error: unknown) => console.warn('[scheduler] scan failed', error));
    let stop: UnlistenFn | null = null;
    let stopped = false;
    void (async () => {
      try {
        const unlisten = await listen(DISPATCH_READY_EVENT, () => void scan(false));
        if (stopped) unlisten();
        else stop = unlisten;
      } catch (error) {
        console.warn('[scheduler] could not listen for dispatches', error);
      }
      await scan(true);
      await invokeOptional('scheduled_jobs_refresh').catch(() => undefined);
    })();
    return () => {
      stopped = true;
      stop?.();
    };
  }, [enabled, refreshPulse]);
}

/** Refreshes the chat-history index in the background while `enabled` and the setting is on. */
export function useHistoryIndexRefresh(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    return startWindowHistoryIndexRefresh(() => {
      const settings = useSettingsStore.getState();
      return settings.loaded && settings.flags.semantic_search_background_updates_enabled;
    });
  }, [enabled]);
}

export const NOTIFICATION_ACTION_EVENT = 'notification://action-performed';

interface NotificationAction {
  notification?: { extra?: { source?: unknown; conversationId?: unknown } | null };
}

/** A click on a task's desktop alert opens the run's conversation in the chat, in front. */
export function useTaskNotificationClicks(openChat: () => void): void {
  useEffect(() => {
    let stop: UnlistenFn | null = null;
    let stopped = false;
    listen<NotificationAction>(NOTIFICATION_ACTION_EVENT, (action) => {
      const extra = action.notification?.extra;
      if (extra?.source !== 'scheduled_job' || typeof extra.conversationId !== 'string') return;
      const conversationId = extra.conversationId;
      void useConversationsStore
        .getState()
        .loadConversations()
        .catch(() => undefined)
        .then(async () => {
          await chatRuntime().openConversation(conversationId);
          openChat();
          return bringWindowForward();
        })
        .catch((error: unknown) =>
          logger.warn('scheduler.desktop_notifications', 'focus_failed', errorMessage(error)),
        );
    })
      .then((unlisten) => {
        if (stopped) unlisten();
        else stop = unlisten;
      })
      .catch(() => logger.warn('scheduler.desktop_notifications', 'subscribe_failed', 'Failed to subscribe to desktop notification actions.'));
    return () => {
      stopped = true;
      stop?.();
    };
  }, [openChat]);
}
