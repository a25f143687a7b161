// The page side of the backend bridge: command calls and event listeners.
import type { CommandArgsParam, CommandName, CommandResult } from './commands';

export type UnlistenFn = () => void;

/** What the backend delivers to a listener's callback. */
interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

type ListenTarget = { kind: 'Any' } | { kind: 'AnyLabel'; label: string };

function bridge(): TarnIpc {
  const ipc = window.__TARN_IPC__;
  if (!ipc) throw new Error('The backend bridge is not available in this page');
  return ipc;
}

/** Calls a backend command; rejects with the backend's error value unchanged. */
export function invoke<C extends CommandName>(
  command: C,
  ...[args]: CommandArgsParam<C>
): Promise<CommandResult<C>> {
  return invokeUnlisted(command, args ?? {}) as Promise<CommandResult<C>>;
}

/**
 * Like `invoke`, for a command whose name is known only at run time (the backend commands of
 * registered tool executors), so `BackendCommands` cannot list it.
 */
export async function invokeUnlisted(command: string, args: object): Promise<unknown> {
  return await bridge().invoke(command, args);
}

/** Sends an event to every listener of every window, this page's included. */
export async function emit(event: string, payload: unknown): Promise<void> {
  await bridge().invoke('plugin:event|emit', { event, payload });
}

/**
 * Registers `handler` for every `event` from any source, or only from the window `windowLabel`.
 * Resolves with a function that unregisters it; calling that more than once is harmless.
 */
export async function listen<T>(
  event: string,
  handler: (payload: T) => void,
  windowLabel?: string,
): Promise<UnlistenFn> {
  const ipc = bridge();
  const callbackId = ipc.transformCallback((message) => handler((message as EventMessage<T>).payload));
  const target: ListenTarget =
    windowLabel === undefined ? { kind: 'Any' } : { kind: 'AnyLabel', label: windowLabel };
  let eventId: number;
  try {
    eventId = (await ipc.invoke('plugin:event|listen', { event, target, handler: callbackId })) as number;
  } catch (error) {
    ipc.unregisterCallback(callbackId);
    throw error;
  }
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    ipc.unregisterCallback(callbackId);
    // The callback is already gone, so nothing reaches the handler even if the backend
    // fails to drop its side of the registration.
    ipc.invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
  };
}

interface PageListener {
  ipc: TarnIpc;
  handlers: Set<(payload: never) => void>;
  ready: Promise<void>;
}

const pageListeners = new Map<string, PageListener>();

/**
 * Like `listen`, for events heard by many short-lived handlers: the page registers one listener
 * with the first handler and keeps it, so adding and removing handlers asks the backend nothing.
 */
export async function listenInPage<T>(
  event: string,
  handler: (payload: T) => void,
): Promise<UnlistenFn> {
  const ipc = bridge();
  let entry = pageListeners.get(event);
  if (entry?.ipc !== ipc) {
    const handlers = new Set<(payload: T) => void>();
    const registered: PageListener = {
      ipc,
      handlers: handlers as Set<(payload: never) => void>,
      ready: listen<T>(event, (payload) => {
        for (const each of handlers) each(payload);
      }).then(() => undefined),
    };
    registered.ready.catch(() => {
      if (pageListeners.get(event) === registered) pageListeners.delete(event);
    });
    pageListeners.set(event, registered);
    entry = registered;
  }
  const handlers = entry.handlers as Set<(payload: T) => void>;
  handlers.add(handler);
  try {
    await entry.ready;
  } catch (error) {
    handlers.delete(handler);
    throw error;
  }
  return () => handlers.delete(handler);
}

/** Like `listen`, but unregisters itself after the first event. */
export async function once<T>(
  event: string,
  handler: (payload: T) => void,
  windowLabel?: string,
): Promise<UnlistenFn> {
  let fired = false;
  let unlisten: UnlistenFn | undefined;
  unlisten = await listen<T>(
    event,
    (payload) => {
      if (fired) return;
      fired = true;
      unlisten?.();
      handler(payload);
    },
    windowLabel,
  );
  // The event may have arrived before the registration call answered.
  if (fired) unlisten();
  return unlisten;
}

/** The text to show or log for a rejection: an error's message, anything else as text. */
export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
