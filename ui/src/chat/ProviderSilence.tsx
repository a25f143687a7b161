// Said under a reply whose provider has gone quiet: how long nothing has come, with Stop beside
// it, long before the request's own time limit ends the reply.
import { useEffect, useState } from 'react';

/** How long a reply may wait for its provider before the user is told. */
export const SILENCE_NOTICE_AFTER_MS = 10_000;

export function providerSilenceText(seconds: number): string {
  return `The provider has sent nothing for ${seconds} seconds. You can keep waiting or stop the reply.`;
}

/**
 * Whole seconds since `activity` last changed while `waiting`, once they reach the notice's
 * threshold; null before that and while not waiting.
 */
export function useProviderSilence(waiting: boolean, activity: unknown): number | null {
  const [silentFor, setSilentFor] = useState<number | null>(null);
  useEffect(() => {
    setSilentFor(null);
    if (!waiting) return;
    const since = Date.now();
    const timer = setInterval(() => {
      const elapsed = Date.now() - since;
      setSilentFor(elapsed >= SILENCE_NOTICE_AFTER_MS ? Math.floor(elapsed / 1000) : null);
    }, 1000);
    return () => clearInterval(timer);
  }, [waiting, activity]);
  return silentFor;
}

export function ProviderSilence({ seconds, onStop }: { seconds: number; onStop(): void }) {
  return (
    <p className="message-list__silence" role="status">
      {providerSilenceText(seconds)}{' '}
      <button type="button" onClick={onStop}>
        Stop
      </button>
    </p>
  );
}
