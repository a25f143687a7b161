// Listening to a backend event for as long as a component is mounted.
import { useEffect, useRef } from 'react';
import { listen } from './backend';

/** Calls the latest `handler` with each `event` payload while mounted; `label` names the area in the log. */
export function useBackendEvent<T>(event: string, handler: (payload: T) => void, label: string): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let stop: (() => void) | null = null;
    let unmounted = false;
    listen<T>(event, (payload) => latest.current(payload))
      .then((unlisten) => (unmounted ? unlisten() : (stop = unlisten)))
      .catch((error: unknown) => console.warn(`[${label}] could not listen for ${event}`, error));
    return () => {
      unmounted = true;
      stop?.();
    };
  }, [event, label]);
}
