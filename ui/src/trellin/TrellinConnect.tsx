import { useEffect, useRef, useState } from 'react';
import { invoke } from '../lib/backend';
import { useProvidersStore } from '../models/providers/providers-store';
import { trellinBaseUrl } from '../models/providers/setup-options';
import type { TrellinPairingStart } from './trellin-commands';
import {
  ALREADY_CONNECTED,
  connectTrellin,
  hasTrellinProvider,
  trellinFailureMessage,
  type TrellinConnectionSteps,
} from './trellin-connection';
import './trellin.css';

const steps: TrellinConnectionSteps = {
  createRequest: (baseUrl) => invoke('trellin_create_pairing_request', { baseUrl }),
  finish: (sessionId) => invoke('trellin_finish_pairing', { sessionId }),
  cancel: (sessionId) => invoke('trellin_cancel_pairing', { sessionId }),
  providers: () => useProvidersStore.getState().persistedProviders,
  addProvider: (input) => useProvidersStore.getState().addProvider(input),
  now: () => new Date(),
};

type Phase =
  | { kind: 'idle' }
  | { kind: 'waiting'; start: TrellinPairingStart | null }
  | { kind: 'done'; title: string; text?: string }
  | { kind: 'failed'; message: string };

/**
 * Offers to connect the Vesk Trellin service when it runs on this machine and no provider of it
 * exists yet; the approved connection becomes a provider.
 */
export function TrellinConnect({ connectedText }: { connectedText: string }) {
  const connected = useProvidersStore((state) => hasTrellinProvider(state.persistedProviders));
  const [found, setFound] = useState(false);
  const [phase, setPhase] = useState<Phase>({ kind: 'idle' });
  const pending = useRef<string | null>(null);

  useEffect(() => {
    if (connected) return;
    let current = true;
    invoke('trellin_detect_runtime', { baseUrl: trellinBaseUrl() })
      .then(() => current && setFound(true))
      .catch(() => current && setFound(false));
    return () => {
      current = false;
    };
  }, [connected]);

  // A request still waiting when the screen closes is dropped.
  useEffect(
    () => () => {
      const sessionId = pending.current;
      if (sessionId) void invoke('trellin_cancel_pairing', { sessionId }).catch(() => undefined);
    },
    [],
  );

  const connect = () => {
    setPhase({ kind: 'waiting', start: null });
    connectTrellin(steps, (start) => {
      pending.current = start.sessionId;
      setPhase({ kind: 'waiting', start });
    })
      .then((result) =>
        setPhase(
          result === 'connected'
            ? { kind: 'done', title: 'Vesk Trellin connected', text: connectedText }
            : { kind: 'done', title: ALREADY_CONNECTED },
        ),
      )
      .catch((error: unknown) => setPhase({ kind: 'failed', message: trellinFailureMessage(error) }))
      .finally(() => {
        pending.current = null;
      });
  };

  if (phase.kind === 'done') {
    return (
      <div className="trellin-connect trellin-notice" role="status">
        <strong>{phase.title}</strong>
        {phase.text && <p>{phase.text}</p>}
      </div>
    );
  }
  if (connected || !found) return null;
  return (
    <div className="trellin-connect" aria-label="Vesk Trellin">
      <strong>Vesk Trellin</strong>
      <span className="muted">Use the models of Vesk Trellin on this computer.</span>
      {phase.kind === 'waiting' && phase.start && (
        <div className="trellin-approval">
          <strong>Approve in Vesk Trellin</strong>
          <p>Confirm the code in Vesk Trellin, then return here.</p>
          <code className="trellin-code">{phase.start.code}</code>
        </div>
      )}
      {phase.kind === 'failed' && (
        <p className="provider-form-error" role="alert">
          {phase.message}
        </p>
      )}
      {phase.kind !== 'waiting' && (
        <button type="button" onClick={connect}>
          Connect Vesk Trellin
        </button>
      )}
    </div>
  );
}
