// Keeps one runtime per extension that can run, replacing it when its runtime key changes and
// stopping it when the extension stops being active.
import type { ExtensionRuntimeHost } from '../registry/lifecycle-hooks';
import { canRun, type ExtensionRecord, runtimeKey } from '../registry/records';
import { getExtension } from '../registry/registry-store';
import { readPackage } from '../registry/package-store';
import { clearExtensionTriggerProviders } from '../../triggers/providers';
import { mayReceive } from './event-buffer';
import { appendLog } from './extension-log';
import type { SettingsAccess } from './host-context';
import { ExtensionRuntimeInstance, type HostContextBase, type WorkerFactory } from './runtime-instance';
import type { ExtensionEvent } from './protocol';

export interface RuntimeManagerServices {
  context(extensionId: string): HostContextBase;
  packageFiles(extensionId: string): ReturnType<typeof readPackage>;
  settings: SettingsAccess;
  /** Publishes an application event (the runtime's own start and stop). */
  publish(type: string, data: unknown): void;
  createWorker?: WorkerFactory;
}

interface Running {
  key: string;
  instance: ExtensionRuntimeInstance;
}

export class ExtensionRuntimeManager implements ExtensionRuntimeHost {
  private readonly running = new Map<string, Running>();
  /** Runtime keys whose start failed: they are not retried until the key changes. */
  private readonly failed = new Map<string, string>();
  private readonly starting = new Map<string, Promise<ExtensionRuntimeInstance>>();

  constructor(private readonly services: RuntimeManagerServices) {}

  instance(id: string): ExtensionRuntimeInstance | undefined {
    return this.running.get(id)?.instance;
  }

  async sync(records: readonly ExtensionRecord[]): Promise<void> {
    const runnable = new Map(records.filter(canRun).map((record) => [record.id, record]));
    for (const [id, running] of this.running) {
      const record = runnable.get(id);
      if (!record || runtimeKey(record) !== running.key) await this.stop(id, 'Extension runtime was replaced or stopped.');
    }
    for (const record of runnable.values()) {
      const key = runtimeKey(record);
      if (this.running.has(record.id) || this.failed.get(record.id) === key) continue;
      await this.start(record, key);
    }
  }

  async stop(id: string, reason: string): Promise<void> {
    const running = this.running.get(id);
    if (!running) return;
    this.running.delete(id);
    running.instance.dispose();
    clearExtensionTriggerProviders(id);
    this.services.publish('extension.disposed', { extensionId: id });
    await this.log(id, 'info', `Runtime stopped: ${reason}`);
  }

  runCommand(id: string, command: string, args: unknown[]): Promise<unknown> {
    return this.ensure(id).then((instance) => instance.run(command, args));
  }

  runHook(id: string, name: string, event: unknown, timeoutMs: number): Promise<unknown> {
    return this.ensure(id).then((instance) => instance.runLifecycle(name, event, timeoutMs));
  }

  /** The running instance, started first when the extension can run; concurrent callers share one start. */
  private ensure(id: string): Promise<ExtensionRuntimeInstance> {
    const running = this.running.get(id)?.instance;
    if (running && !running.isDisposed) return Promise.resolve(running);
    let starting = this.starting.get(id);
    if (!starting) {
      starting = (async () => {
        const record = await getExtension(id);
        if (!record || !canRun(record)) throw new Error(`Extension "${id}" is not active.`);
        const key = runtimeKey(record);
        if (!this.running.has(id)) await this.start(record, key);
        const instance = this.running.get(id)?.instance;
        if (!instance) throw new Error(`Extension "${id}" is not active.`);
        return instance;
      })().finally(() => this.starting.delete(id));
      this.starting.set(id, starting);
    }
    return starting;
  }

  /** Hands an event to every runtime that subscribed to it and may see it. */
  async emitEvent(event: ExtensionEvent, records: readonly ExtensionRecord[]): Promise<void> {
    for (const [id, { instance }] of this.running) {
      if (mayReceive(records.find((record) => record.id === id) ?? null, event.type)) instance.emitEvent(event);
    }
  }

  private async start(record: ExtensionRecord, key: string): Promise<void> {
    try {
      const instance = await ExtensionRuntimeInstance.start({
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
      this.running.set(record.id, { key, instance });
      this.failed.delete(record.id);
      this.services.publish('extension.activated', { extensionId: record.id, name: record.manifest.name, version: record.manifest.version });
      await this.log(record.id, 'info', 'Runtime activated.');
    } catch (error) {
      this.failed.set(record.id, key);
      await this.log(record.id, 'error', `Runtime failed to start: ${error instanceof Error ? error.message : String(error)}`);
    }
  }

  private log(id: string, level: 'info' | 'error', message: string): Promise<void> {
    return appendLog(this.services.settings, id, { level, source: 'platform', message }, new Date());
  }
}
