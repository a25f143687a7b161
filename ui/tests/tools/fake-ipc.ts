// A stand-in for the injected backend bridge: scripted commands and events the test can emit.
export class FakeIpc implements TarnIpc {
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  commands = new Map<string, (args: Record<string, unknown>) => unknown>();
  private callbacks = new Map<number, (message: unknown) => void>();
  private listeners = new Map<number, { event: string; handler: number }>();
  private nextId = 1;

  invoke(cmd: string, args: unknown = {}): Promise<unknown> {
    const record = args as Record<string, unknown>;
    this.calls.push({ cmd, args: record });
    if (cmd === 'plugin:event|listen') {
      const id = this.nextId++;
      this.listeners.set(id, { event: record.event as string, handler: record.handler as number });
      return Promise.resolve(id);
    }
    if (cmd === 'plugin:event|unlisten') {
      this.listeners.delete(record.eventId as number);
      return Promise.resolve(null);
    }
    const command = this.commands.get(cmd);
    if (!command) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(command(record));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  transformCallback(fn: (message: unknown) => void): number {
    const id = this.nextId++;
    this.callbacks.set(id, fn);
    return id;
  }

  unregisterCallback(id: number): void {
    this.callbacks.delete(id);
  }

  emit(event: string, payload: unknown): void {
    for (const [id, listener] of this.listeners) {
      if (listener.event === event) this.callbacks.get(listener.handler)?.({ event, id, payload });
    }
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((listener) => listener.event === event).length;
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }
}

export function installFakeIpc(): FakeIpc {
  const ipc = new FakeIpc();
  window.__TARN_IPC__ = ipc;
  return ipc;
}

/** A promise with its settle functions, for executors the test finishes by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets pending promise callbacks run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
}
