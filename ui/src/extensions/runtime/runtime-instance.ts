// One running extension: its module worker, the pending requests to it and the host calls from it.
import type { PackageFile } from '../package/package-rules';
import type { ExtensionRecord } from '../../extension-records/records';
import { deserializeError, ExtensionApiError, serializeError } from '../../extension-records/errors';
import { createExtensionHostApi, type ExtensionHostApi } from './host-dispatcher';
import type { ExtensionHostContext, RegistrationAccess } from './host-context';
import { jsonByteLength } from '../../extension-records/json-values';
import { ACTIVATION_TIMEOUT_MS, HOST_PENDING_CALL_CEILING, LIFECYCLE_TIMEOUT_MS, MAX_HOST_CALL_BYTES, STOP_SETTLE_MS } from './limits';
import { RuntimeModuleLoader } from './module-loader';
import { type ExtensionEvent, type HostToWorker, readWorkerMessage, type WorkerToHost } from './protocol';
import { buildWorkerScript } from './worker-script';
import { runtimeRegistrations, type RuntimeRegistrations } from './registrations';
import { ModelStreams } from './model-streams';
import type { SettingsAccess } from './settings-access';

/** The part of a `Worker` the runtime uses. */
export interface RuntimeWorker {
  postMessage(message: HostToWorker): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export type WorkerFactory = (scriptUrl: string, name: string) => RuntimeWorker;

export type HostContextBase = Omit<ExtensionHostContext, 'loadModule' | 'setSubscriptions' | 'registrations' | 'modelStreams'>;

export interface RuntimeStart {
  record: ExtensionRecord;
  files: readonly PackageFile[];
  context: HostContextBase;
  /** Told when the runtime stops on its own: a worker failure, a time limit, a flood. */
  onStopped?(reason: string): void;
  createWorker?: WorkerFactory;
  /** Where the instance's run-time registrations go; the window's own by default. */
  registry?: RuntimeRegistrations;
  createUrl?: (text: string) => string;
  revokeUrl?: (url: string) => void;
}

interface Pending {
  resolve(value: unknown): void;
  reject(error: unknown): void;
  timer?: ReturnType<typeof setTimeout>;
}

type Subscription = { active: boolean; types?: string[] };

const ALWAYS_FORWARDED = new Set(['settings.changed', 'permissions.changed', 'tasks.triggers.checked']);
const STOPPED = () => new ExtensionApiError('EXTENSION_DISABLED', 'This extension runtime has been stopped.');

const defaultWorker: WorkerFactory = (scriptUrl, name) => {
  if (typeof Worker === 'undefined') {
    throw new ExtensionApiError('UNAVAILABLE', 'Extension workers are not available in this environment.');
  }
  return new Worker(scriptUrl, { type: 'module', name }) as unknown as RuntimeWorker;
};
const blobUrl = (text: string) => URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));

/** The settings as a stopped runtime sees them: it may still read, but writes fail as stopped. */
function writesWhileRunning(settings: SettingsAccess, stopped: () => boolean): SettingsAccess {
  return {
    get: (key) => settings.get(key),
    set: (key, value) => (stopped() ? Promise.reject(STOPPED()) : settings.set(key, value)),
    delete: (key) => (stopped() ? Promise.reject(STOPPED()) : settings.delete(key)),
  };
}

export class ExtensionRuntimeInstance {
  private disposed = false;
  private readonly pending = new Map<string, Pending>();
  private readonly counters = { command: 0, lifecycle: 0 };
  private readonly hostCallsInFlight = new Set<Promise<unknown>>();
  private subscription: Subscription = { active: false };
  private readonly api: ExtensionHostApi;
  private activation: Pending | null = null;
  /** What this instance registered; its views change the extension's items through it. */
  readonly registrations: RegistrationAccess | undefined;

  private constructor(
    readonly extensionId: string,
    private readonly worker: RuntimeWorker,
    private readonly urls: string[],
    private readonly revokeUrl: (url: string) => void,
    context: ExtensionHostContext,
    private readonly onStopped: (reason: string) => void,
    private readonly undoRegistrations: () => void,
    private readonly streams: ModelStreams,
  ) {
    this.api = createExtensionHostApi(context);
    this.registrations = context.registrations;
  }

  static async start(options: RuntimeStart): Promise<ExtensionRuntimeInstance> {
    const { record, files } = options;
    const createUrl = options.createUrl ?? blobUrl;
    const revokeUrl = options.revokeUrl ?? ((url: string) => URL.revokeObjectURL(url));
    const loader = new RuntimeModuleLoader(files, createUrl);
    let worker: RuntimeWorker;
    try {
      const entryUrl = loader.load(record.manifest.entry ?? '');
      const scriptUrl = createUrl(buildWorkerScript(entryUrl));
      loader.createdUrls.push(scriptUrl);
      worker = (options.createWorker ?? defaultWorker)(scriptUrl, `extension:${record.id}`);
    } catch (error) {
      loader.createdUrls.forEach(revokeUrl);
      throw error;
    }
    let instance: ExtensionRuntimeInstance | null = null;
    const registry = options.registry ?? runtimeRegistrations;
    const registered = new Set<string>();
    const streams = new ModelStreams((message) => {
      if (instance && !instance.disposed) worker.postMessage(message);
    });
    const context: ExtensionHostContext = {
      ...options.context,
      settings: writesWhileRunning(options.context.settings, () => instance?.disposed ?? false),
      modelStreams: streams,
      loadModule: (modulePath, specifier) => loader.resolveAndLoad(modulePath, specifier),
      setSubscriptions: (union) => {
        if (instance) instance.subscription = union;
      },
      registrations: {
        add: (kind, entry) => {
          if (!instance || instance.disposed) throw STOPPED();
          const id = registry.add(record.id, kind, entry);
          registered.add(id);
          return id;
        },
        hold: (undo) => {
          if (!instance || instance.disposed) throw STOPPED();
          const id = registry.hold(record.id, undo);
          registered.add(id);
          return id;
        },
        update: (kind, patch, declared) => {
          if (!instance || instance.disposed) throw STOPPED();
          const result = registry.update(record.id, kind, patch, declared);
          if (result.id) registered.add(result.id);
          return result.updated;
        },
        remove: (id) => registered.delete(id) && registry.remove(record.id, id),
      },
    };
    const undoRegistrations = () => {
      for (const id of registered) registry.remove(record.id, id);
      registered.clear();
    };
    instance = new ExtensionRuntimeInstance(record.id, worker, loader.createdUrls, revokeUrl, context, options.onStopped ?? (() => {}), undoRegistrations, streams);
    return instance.activate();
  }

  private activate(): Promise<ExtensionRuntimeInstance> {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.fail(new ExtensionApiError('TIMEOUT', 'Extension activation timed out.', { timeoutMs: ACTIVATION_TIMEOUT_MS }));
      }, ACTIVATION_TIMEOUT_MS);
      this.activation = { resolve: () => resolve(this), reject, timer };
      this.worker.onmessage = (event) => this.receive(event.data);
      this.worker.onerror = (event) => {
        event.preventDefault?.();
        this.fail(new ExtensionApiError('INTERNAL_ERROR', event.message || 'Extension worker failed.'));
      };
    });
  }

  get isDisposed(): boolean {
    return this.disposed;
  }

  run(command: string, args: unknown[] = []): Promise<unknown> {
    return this.request('command', (id) => ({ type: 'run-command', id, command, args }));
  }

  runLifecycle(name: string, event: unknown, timeoutMs = LIFECYCLE_TIMEOUT_MS): Promise<unknown> {
    return this.request('lifecycle', (id) => ({ type: 'run-lifecycle', id, name, event }), timeoutMs, name);
  }

  emitEvent(event: ExtensionEvent): void {
    if (this.disposed || !this.wants(event.type)) return;
    this.worker.postMessage({ type: 'event', event });
  }

  private wants(type: string): boolean {
    if (type.startsWith('extension.') || ALWAYS_FORWARDED.has(type)) return true;
    return this.subscription.active && (this.subscription.types === undefined || this.subscription.types.includes(type));
  }

  /** Stops the worker at once; every open request rejects. Safe to call more than once. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    try {
      this.worker.postMessage({ type: 'dispose' });
    } catch {
      // A worker that is already gone needs no goodbye.
    }
    this.worker.terminate();
    this.streams.stopAll();
    this.undoRegistrations();
    this.urls.forEach(this.revokeUrl);
    for (const pending of [...this.pending.values(), ...(this.activation ? [this.activation] : [])]) {
      clearTimeout(pending.timer);
      pending.reject(STOPPED());
    }
    this.pending.clear();
    this.activation = null;
  }

  /**
   * Resolves once the host calls in flight at the time have settled, or after `STOP_SETTLE_MS`:
   * what a stopping runtime was still writing lands before its data is cleared.
   */
  settled(): Promise<void> {
    const calls = [...this.hostCallsInFlight];
    if (calls.length === 0) return Promise.resolve();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<void>((resolve) => {
      timer = setTimeout(resolve, STOP_SETTLE_MS);
    });
    return Promise.race([Promise.allSettled(calls).then(() => undefined), limit]).finally(() => clearTimeout(timer));
  }

  private fail(error: ExtensionApiError): void {
    const activation = this.activation;
    if (activation) {
      clearTimeout(activation.timer);
      this.activation = null;
      this.dispose();
      activation.reject(error);
    } else {
      this.dispose();
    }
    this.onStopped(error.message);
  }

  private request(kind: 'command' | 'lifecycle', message: (id: string) => HostToWorker, timeoutMs?: number, hook?: string): Promise<unknown> {
    if (this.disposed) return Promise.reject(STOPPED());
    const id = `${kind}:${++this.counters[kind]}`;
    return new Promise((resolve, reject) => {
      const entry: Pending = { resolve, reject };
      if (timeoutMs !== undefined) {
        entry.timer = setTimeout(() => {
          this.pending.delete(id);
          reject(new ExtensionApiError('TIMEOUT', 'Extension lifecycle hook timed out.', { hook: hook ?? '', timeoutMs }));
          // A hook that never answers may be a worker that never yields: stop it.
          this.fail(new ExtensionApiError('TIMEOUT', 'Extension lifecycle hook timed out.', { hook: hook ?? '', timeoutMs }));
        }, timeoutMs);
      }
      this.pending.set(id, entry);
      this.worker.postMessage(message(id));
    });
  }

  private receive(data: unknown): void {
    if (this.disposed) return;
    const message = readWorkerMessage(data);
    if (!message) return;
    switch (message.type) {
      case 'activated':
        if (this.activation) {
          clearTimeout(this.activation.timer);
          this.activation.resolve(this);
          this.activation = null;
        }
        return;
      case 'activation-error':
        this.fail(deserializeError(message.error) as ExtensionApiError);
        return;
      case 'host-call':
        this.hostCall(message);
        return;
      case 'model-stream-ack':
        this.streams.acknowledge(message.streamId);
        return;
      default:
        this.settle(message);
    }
  }

  private settle(message: Exclude<WorkerToHost, { type: 'activated' | 'activation-error' | 'host-call' | 'model-stream-ack' }>): void {
    const entry = this.pending.get(message.id);
    if (!entry) return;
    this.pending.delete(message.id);
    clearTimeout(entry.timer);
    if ('error' in message) entry.reject(deserializeError(message.error));
    else entry.resolve(message.value);
  }

  private hostCall(message: Extract<WorkerToHost, { type: 'host-call' }>): void {
    // The worker's own layer never has more calls in flight; a worker that does is flooding.
    if (this.hostCallsInFlight.size >= HOST_PENDING_CALL_CEILING) {
      this.fail(new ExtensionApiError('RATE_LIMITED', 'The extension sent too many host calls at once and was stopped.'));
      return;
    }
    const answer = (reply: HostToWorker) => {
      if (!this.disposed) this.worker.postMessage(reply);
    };
    let size = 0;
    try {
      size = jsonByteLength(message.args);
    } catch {
      size = Number.POSITIVE_INFINITY;
    }
    const result =
      size > MAX_HOST_CALL_BYTES
        ? Promise.reject(new ExtensionApiError('INVALID_ARGUMENT', 'Extension host call is too large.', { path: message.path }))
        : this.api.call(message.path, message.args);
    const answered = result
      .then(
        (value) => answer({ type: 'host-result', id: message.id, value }),
        (error: unknown) => answer({ type: 'host-error', id: message.id, error: serializeError(error) }),
      )
      .finally(() => this.hostCallsInFlight.delete(answered));
    this.hostCallsInFlight.add(answered);
  }
}
