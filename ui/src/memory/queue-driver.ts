// The window's reconciler: the queue drained shortly after start-up and then at a steady pace
// while a provider is configured, and a reconcile asked for when the window goes to the back.
import { useEffect } from 'react';
import { browserScheduler } from '../startup';
import { useConversationsStore } from '../data/conversations-store';
import { errorMessage } from '../lib/backend';
import { logger } from '../lib/logger';
import { appAssignmentSettings } from '../models/tasks/app-wiring';
import { appProtectedModelTasks } from '../data-protection';
import { useProvidersStore } from '../models/providers/providers-store';
import { useComposerSelection } from '../models/lists/composer-selection';
import { drainMemoryReconcilerQueue, type MemoryModels, type ReconcilerDeps } from './reconciler';
import { forceEnqueueConversationReconcile } from './turn-hook';

const FIRST_DRAIN_MS = 4_000;
const FIRST_DRAIN_IDLE_LIMIT_MS = 8_000;
const DRAIN_INTERVAL_MS = 15_000;

export const appReconcilerDeps: ReconcilerDeps = {
  modelTasks: appProtectedModelTasks,
  assignmentSettings: appAssignmentSettings,
};

/** The window's providers, with the composer's model as the fallback of a reconcile. */
export function windowMemoryModels(): MemoryModels {
  const fallback = useComposerSelection.getState().resolved;
  return {
    providers: useProvidersStore.getState().persistedProviders,
    fallbackProviderId: fallback?.providerId,
    fallbackModel: fallback?.model,
  };
}

function drainNow(): void {
  const providers = useProvidersStore.getState().persistedProviders;
  if (!providers.length) return;
  drainMemoryReconcilerQueue({ providers }, appReconcilerDeps).catch((error: unknown) =>
    logger.warn('memory.reconciler', 'drain_failed', `The reconciler queue could not be drained: ${errorMessage(error)}`),
  );
}

function backgroundActiveConversation(): void {
  const conversationId = useConversationsStore.getState().activeConversationId;
  if (!conversationId) return;
  forceEnqueueConversationReconcile(conversationId, 'conversation-background').catch(() => undefined);
}

/** Drives the reconciler queue while `enabled`. */
export function useMemoryReconciler(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    let interval: number | null = null;
    let cancelIdle = () => {};
    const cancelFirst = browserScheduler.timeout(() => {
      cancelIdle = browserScheduler.idle(() => {
        drainNow();
        interval = window.setInterval(drainNow, DRAIN_INTERVAL_MS);
      }, FIRST_DRAIN_IDLE_LIMIT_MS);
    }, FIRST_DRAIN_MS);
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') backgroundActiveConversation();
    };
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('beforeunload', backgroundActiveConversation);
    return () => {
      cancelFirst();
      cancelIdle();
      if (interval !== null) window.clearInterval(interval);
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('beforeunload', backgroundActiveConversation);
    };
  }, [enabled]);
}
