// The stand-in for the bridge the backend injects into the page. Commands answer from handlers
// tests add or replace; events reach the page's listeners; SQL sessions run on in-memory SQLite
// and the shell's HTTP extension is a scripted server.
import { FakeHttpServer } from './fake-http-server';
import { FakeSqlite } from './fake-sqlite';

export type CommandArgs = Record<string, unknown>;
export type CommandHandlers = Map<string, (args: CommandArgs) => unknown>;

export interface Call {
  cmd: string;
  /** Exactly as sent. */
  args: CommandArgs;
}

interface Registration {
  event: string;
  target: unknown;
  callbackId: number;
}

interface Callback {
  fn: (message: unknown) => void;
  once: boolean;
}

// Commands whose answer nothing reads.
const ACKNOWLEDGED_COMMANDS = [
  'app_log_event',
  'app_log_events',
  'sync_set_database_ready',
  'sync_set_background_work_enabled',
  'set_mount_allowlist',
];

export class FakeBridge implements TarnIpc {
  calls: Call[] = [];
  readonly commands: CommandHandlers = new Map();
  /** The keychain, keyed "{area}/{name}". */
  readonly secrets = new Map<string, string>();
  readonly sqlite = new FakeSqlite();
  readonly http = new FakeHttpServer();
  /** The page's event listeners by event id. */
  readonly registrations = new Map<number, Registration>();
  readonly callbacks = new Map<number, Callback>();
  /** When set, registering a listener fails with this. */
  failListen: unknown = undefined;
  private nextId = 1;

  constructor() {
    this.sqlite.addTo(this.commands);
    this.http.addTo(this.commands);
    // Like the backend's own list, it names every command a handler answers.
    this.commands.set('app_list_commands', () => [...this.commands.keys()].sort());
    this.commands.set('plugin:event|listen', (args) => this.listen(args));
    this.commands.set('plugin:event|unlisten', (args) => {
      this.registrations.delete(args.eventId as number);
      return null;
    });
    this.commands.set('app_db_prepare', () => ({
      currentVersion: 77,
      legacyMigrationsRequired: false,
      freshBaselineApplied: false,
      appliedMigrations: [],
    }));
    for (const name of ACKNOWLEDGED_COMMANDS) this.commands.set(name, () => null);
    this.commands.set('secret_save', (args) => {
      this.secrets.set(`${args.area}/${args.name}`, String(args.secret));
      return null;
    });
    this.commands.set('secret_load', (args) => this.secrets.get(`${args.area}/${args.name}`) ?? null);
    this.commands.set('secret_delete', (args) => {
      this.secrets.delete(`${args.area}/${args.name}`);
      return null;
    });
  }

  uninstall(): void {
    delete window.__TARN_IPC__;
  }

  /** Calls of one command, in order. */
  callsOf(cmd: string): CommandArgs[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  invoke(cmd: string, args?: unknown): Promise<unknown> {
    this.calls.push({ cmd, args: args as CommandArgs });
    const command = this.commands.get(cmd);
    if (!command) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(command((args ?? {}) as CommandArgs));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  transformCallback(fn: (message: unknown) => void, once = false): number {
    const id = this.nextId++;
    this.callbacks.set(id, { fn, once });
    return id;
  }

  unregisterCallback(id: number): void {
    this.callbacks.delete(id);
  }

  /** Delivers an event to every listener of it, as the backend does. */
  emit(event: string, payload: unknown): void {
    for (const [id, registration] of [...this.registrations]) {
      if (registration.event !== event) continue;
      const callback = this.callbacks.get(registration.callbackId);
      if (!callback) continue;
      if (callback.once) this.callbacks.delete(registration.callbackId);
      callback.fn({ event, id, payload });
    }
  }

  listenerCount(event: string): number {
    return [...this.registrations.values()].filter((listener) => listener.event === event).length;
  }

  private listen(args: CommandArgs): number {
    if (this.failListen !== undefined) throw this.failListen;
    const eventId = this.nextId++;
    this.registrations.set(eventId, {
      event: args.event as string,
      target: args.target,
      callbackId: args.handler as number,
    });
    return eventId;
  }
}

/** Installs a fresh fake bridge into the page and returns it. */
export function installFakeBridge(): FakeBridge {
  const bridge = new FakeBridge();
  window.__TARN_IPC__ = bridge;
  return bridge;
}
