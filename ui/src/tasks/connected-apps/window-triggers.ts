// Connected-app triggers in the window: the intake as extensions reach it, and the poll that runs
// shortly after start and then every minute while enabled polling subscriptions exist.
import { extensionRuntimeHost } from '../../extension-records/lifecycle-hooks';
import type { ExtensionRecord } from '../../extension-records/records';
import { EXTENSIONS_CHANGED_EVENT, listExtensions } from '../../extension-records/registry-store';
import {
  resolveTriggerOptions,
  listExtensionTriggerProviders,
  registerExtensionTriggerProvider,
  hasEnabledExtensionTriggerSubscriptions,
  listExtensionTriggerSubscriptions,
  setExtensionTriggerHealth,
  SUBSCRIPTIONS_CHANGED_EVENT,
  readHealth,
  type TriggerServices,
} from '../../triggers';
import { emitExtensionTriggerEvent } from './intake';
import { CHECK_DEADLINE_MS, pollExtensionTriggerProviders, type CheckRequest, type PollResult } from './poll';

export const POLL_INTERVAL_MS = 60_000;
const FIRST_POLL_DELAY_MS = 2_000;

const currentProviders = async () => listExtensionTriggerProviders(await listExtensions());

export const windowTriggerServices: TriggerServices = {
  registerProvider: (record, provider) => registerExtensionTriggerProvider(record, provider),
  emit: async (record, event) => emitExtensionTriggerEvent(await currentProviders(), record.id, event),
  async setHealth(record: ExtensionRecord, update: unknown) {
    const input = update !== null && typeof update === 'object' ? (update as Record<string, unknown>) : {};
    const health = readHealth(input.health);
    if (!health) throw new Error('Trigger health updates need a supported status.');
    const providerId = typeof input.providerId === 'string' ? input.providerId.trim() : '';
    if (!providerId) throw new Error('Trigger health updates need a provider ID.');
    const subscriptionId = typeof input.subscriptionId === 'string' ? input.subscriptionId.trim() : '';
    await setExtensionTriggerHealth({ extensionId: record.id, providerId, ...(subscriptionId ? { subscriptionId } : {}) }, health);
  },
  listSubscriptions: (record) => listExtensionTriggerSubscriptions({ extensionId: record.id, enabled: true }),
  resolveOptions(record, request) {
    const host = extensionRuntimeHost();
    return resolveTriggerOptions(record.id, request, host ? (...args) => host.runHook(...args) : null);
  },
};

/** Asks the provider's extension for new events through its `onTriggerCheck` hook. */
function runCheck(request: CheckRequest): Promise<unknown> {
  const host = extensionRuntimeHost();
  if (!host) return Promise.reject(new Error('Extension runtimes are not running.'));
  const { subscription } = request;
  const timeoutMs = Math.max(5_000, CHECK_DEADLINE_MS + 1_000);
  return host.runHook(subscription.extensionId, 'onTriggerCheck', { type: 'trigger.check', ...request }, timeoutMs);
}

/** Starts the window's poll; the answer stops it. `publish` carries "tasks.triggers.checked". */
export function startTriggerPolling(publish: (type: string, data: unknown) => void): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running = false;
  let again = false;
  let stopped = false;

  const schedule = (delay: number) => {
    if (stopped) return;
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => void poll(), delay);
  };

  async function poll(): Promise<void> {
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      if (!(await hasEnabledExtensionTriggerSubscriptions())) return;
      const result: PollResult = await pollExtensionTriggerProviders(await currentProviders(), runCheck);
      if (result.emitted || result.failed.length) {
        publish('tasks.triggers.checked', { checked: result.checked, emitted: result.emitted, failed: result.failed.length });
      }
    } catch (error) {
      console.warn('[triggers] poll failed', error);
    } finally {
      running = false;
      if (again) {
        again = false;
        schedule(0);
      } else {
        schedule(POLL_INTERVAL_MS);
      }
    }
  }

  // Changes made by a poll itself need no second poll.
  const soon = () => {
    if (!running) schedule(FIRST_POLL_DELAY_MS);
  };
  window.addEventListener(SUBSCRIPTIONS_CHANGED_EVENT, soon);
  window.addEventListener(EXTENSIONS_CHANGED_EVENT, soon);
  soon();
  return () => {
    stopped = true;
    if (timer) clearTimeout(timer);
    window.removeEventListener(SUBSCRIPTIONS_CHANGED_EVENT, soon);
    window.removeEventListener(EXTENSIONS_CHANGED_EVENT, soon);
  };
}
