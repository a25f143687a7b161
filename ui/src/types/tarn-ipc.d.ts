// The bridge object the backend injects into every page before its scripts run.
interface TarnIpc {
  /** Calls a backend command; rejects with the backend's error value unchanged. */
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  /** Registers a page callback the backend can call later; returns its id. */
  transformCallback(fn: (message: unknown) => void, once?: boolean): number;
  /** Forgets a callback registered with transformCallback. */
  unregisterCallback(id: number): void;
}

interface Window {
  __TARN_IPC__?: TarnIpc;
}
