// Keeps one runtime per extension that can run: replaces it when its runtime key changes, stops
// it when the extension stops being active, and runs its lifecycle hooks after each activation.
import type { ExtensionRuntimeHost } from '../../extension-records/lifecycle-hooks';
import { activationReason, stopReason } from '../registry/activation';
import { canRun, type ExtensionRecord, runtimeKey } from '../../extension-records/records';
import { getExtension } from '../../extension-records/registry-store';
import { readPackage } from '../registry/package-store';
import { clearExtensionTriggerProviders } from '../../triggers';
import { mayReceive } from './event-buffer';
import { appendLog } from './extension-log';
import type { SettingsAccess } from './host-context';
import { LIFECYCLE_TIMEOUT_MS } from './limits';
import { ExtensionRuntimeInstance, type HostContextBase, type WorkerFactory } from './runtime-instance';
import type { ExtensionEvent } from './protocol';

/** What an activation records on the extension's record. */
export type ActivationFacts = Pick<
  ExtensionRecord,
  'lastActivatedAt' | 'lastActivatedVersion' | 'lastActivatedPackageUpdatedAt' | 'lastRuntimeLoadDurationMs' | 'lastError'
>;

export interface RuntimeManagerServices {
  context(extensionId: string): HostContextBase;
  packageFiles(extensionId: string): ReturnType<typeof readPackage>;
  settings: SettingsAccess;
  /** Publishes an application event (the runtime's own start and stop). */
  publish(type: string, data: unknown): void;
  /** Writes an activation's facts (or its failure in `lastError`) onto the record. */
  recordActivation(extensionId: string, facts: Partial<ActivationFacts>): Promise<void>;
  /** Cancels the extension's running jobs. */
  cancelJobs?(extensionId: string, reason: string): void;
  createWorker?: WorkerFactory;
  now?: () => Date;
}

interface Running {
  key: string;
  record: ExtensionRecord;
  instance: ExtensionRuntimeInstance;
}

/** Activations that run side by side. */
const PARALLEL_ACTIVATIONS = 2;
const HOOK_EVENTS: Readonly<Record<string, string>> = {
  'settings.changed': 'onSettingsChanged',
  'permissions.changed': 'onPermissionsChanged',
};

export class ExtensionRuntimeManager implements ExtensionRuntimeHost {
  private readonly running = new Map<string, Running>();
  /** Runtime keys whose start failed: they are not retried until the key changes. */
  private readonly failed = new Map<string, string>();
  private readonly starting = new Map<string, Promise<void>>();

  constructor(private readonly services: RuntimeManagerServices) {}

  publish(type: string, data: unknown): void {
    this.services.publish(type, data);
  }

  instance(id: string): ExtensionRuntimeInstance | undefined {
    return this.running.get(id)?.instance;
  }

  /** Stops what must stop, then activates the runnable extensions, two at a time. */
  async sync(records: readonly ExtensionRecord[]): Promise<void> {
    const current = new Map(records.map((record) => [record.id, record]));
    const disposed: string[] = [];
    for (const [id, running] of [...this.running]) {
      const reason = stopReason(running.record, current.get(id));
      if (!reason) continue;
      await this.stop(id, reason);
      disposed.push(id);
    }
    const chosen = records.filter(
      (record) => canRun(record) && !this.running.has(record.id) && this.failed.get(record.id) !== runtimeKey(record),
    );
    let next = 0;
    const worker = async () => {
      while (next < chosen.length) await this.activate(chosen[next++]!);
    };
    await Promise.all(Array.from({ length: Math.min(PARALLEL_ACTIVATIONS, chosen.length) }, worker));
    this.services.publish('extensions.changed', {
      installedCount: records.length,
      activeExtensionIds: [...this.running.keys()].sort(),
      activated: chosen.filter((record) => this.running.has(record.id)).map((record) => record.id),
      disposed,
      failedCount: this.failed.size,
    });
  }

  /** Stops the runtime (one still starting first ends its start) once its host calls have settled. */
  async stop(id: string, reason: string): Promise<void> {
    await this.starting.get(id)?.catch(() => undefined);
    this.failed.delete(id);
    const running = this.running.get(id);
    if (!running) return;
    this.running.delete(id);
    running.instance.dispose();
    await running.instance.settled();
    clearExtensionTriggerProviders(id);
    this.services.cancelJobs?.(id, reason);
    this.services.publish('extension.disposed', { extensionId: id });
    await this.log(id, 'info', `Runtime stopped: ${reason}`);
  }

  runCommand(id: string, command: string, args: unknown[]): Promise<unknown> {
    return this.ensure(id).then((instance) => instance.run(command, args));
  }

  runHook(id: string, name: string, event: unknown, timeoutMs: number): Promise<unknown> {
    return this.ensure(id).then((instance) => instance.runLifecycle(name, event, timeoutMs));
  }

  /** The running instance, activated first when the extension can run. */
  private async ensure(id: string): Promise<ExtensionRuntimeInstance> {
    const notActive = () => new Error(`Extension "${id}" is not active.`);
    const running = this.running.get(id)?.instance;
    if (running && !running.isDisposed) return running;
    const record = await getExtension(id);
    if (!record || !canRun(record)) throw notActive();
    await this.activate(record);
    const instance = this.running.get(id)?.instance;
    if (!instance) throw notActive();
    return instance;
  }

  /** Hands an event to every runtime that subscribed to it and may see it, and calls the hooks it stands for. */
  async emitEvent(event: ExtensionEvent, records: readonly ExtensionRecord[]): Promise<void> {
    const hook = HOOK_EVENTS[event.type];
    const target = (event.data as { extensionId?: unknown } | null)?.extensionId;
    for (const [id, running] of this.running) {
      if (!mayReceive(records.find((record) => record.id === id) ?? null, event.type)) continue;
      running.instance.emitEvent(event);
      if (hook && (target === undefined || target === id)) void this.runLifecycleHook(running, hook, event);
    }
  }

  /** One activation per extension at a time; a second caller waits for the first. */
  private activate(record: ExtensionRecord): Promise<void> {
    let starting = this.starting.get(record.id);
    if (!starting) {
      starting = this.start(record).finally(() => this.starting.delete(record.id));
      this.starting.set(record.id, starting);
    }
    return starting;
  }

  private async start(record: ExtensionRecord): Promise<void> {
    if (this.running.has(record.id)) return;
    const key = runtimeKey(record);
    const now = () => this.services.now?.() ?? new Date();
    const began = performance.now();
    let instance: ExtensionRuntimeInstance;
    try {
      instance = await ExtensionRuntimeInstance.start({
        record,
        files: (await this.services.packageFiles(record.id)) ?? [],
        context: this.services.context(record.id),
        createWorker: this.services.createWorker,
        onStopped: (reason) => {
          if (this.running.get(record.id)?.instance !== instance) return;
          this.running.delete(record.id);
          this.failed.set(record.id, key);
          void this.log(record.id, 'error', `Runtime stopped: ${reason}`);
        },
      });
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      this.failed.set(record.id, key);
      await this.log(record.id, 'error', 'Extension failed to start.', { error: message });
      await this.services.recordActivation(record.id, { lastError: message }).catch(() => undefined);
      return;
    }
    const running: Running = { key, record, instance };
    this.running.set(record.id, running);
    this.failed.delete(record.id);
    this.services.publish('extension.activated', { extensionId: record.id, name: record.manifest.name, version: record.manifest.version });
    await this.log(record.id, 'info', 'Runtime activated.');
    const activatedAt = now().toISOString();
    void this.services
      .recordActivation(record.id, {
        lastActivatedAt: activatedAt,
        lastActivatedVersion: record.manifest.version,
        lastActivatedPackageUpdatedAt: record.packageUpdatedAt,
        lastRuntimeLoadDurationMs: Math.round(performance.now() - began),
        lastError: undefined,
      })
      .catch(() => undefined);
    void this.runActivationHooks(running, activatedAt);
  }

  /** `onInstall` or `onUpdate` when the activation stands for one, then `onStartup`. */
  private async runActivationHooks(running: Running, timestamp: string): Promise<void> {
    const { record } = running;
    const reason = activationReason(record);
    const base = {
      extensionId: record.id,
      name: record.manifest.name,
      version: record.manifest.version,
      previousVersion: record.lastActivatedVersion ?? null,
      installedAt: record.installedAt,
      updatedAt: record.updatedAt,
      packageUpdatedAt: record.packageUpdatedAt,
      lastActivatedAt: record.lastActivatedAt ?? null,
      timestamp,
    };
    if (reason === 'install') await this.runLifecycleHook(running, 'onInstall', { type: 'install', ...base });
    if (reason === 'update') await this.runLifecycleHook(running, 'onUpdate', { type: 'update', ...base });
    await this.runLifecycleHook(running, 'onStartup', { type: 'startup', reason, ...base });
  }

  /** Runs one hook while `running` is still the extension's runtime; a failure is only logged. */
  private async runLifecycleHook(running: Running, hook: string, event: unknown): Promise<void> {
    if (this.running.get(running.record.id) !== running) return;
    try {
      await running.instance.runLifecycle(hook, event, LIFECYCLE_TIMEOUT_MS);
    } catch (error) {
      await this.log(running.record.id, 'error', 'Extension lifecycle hook failed.', {
        hook,
        error: error instanceof Error ? error.message : String(error),
      });
    }
  }

  private log(id: string, level: 'info' | 'error', message: string, data?: Record<string, unknown>): Promise<void> {
    return appendLog(this.services.settings, id, { level, source: 'platform', message, ...(data ? { data } : {}) }, new Date());
  }
}
