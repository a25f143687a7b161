// Sharing this computer through Vesk Cloud: the phone relay's desktop switch, a pairing code for
// the other computer with the relay identity's fingerprint, and the desktops linked that way.
import { useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import { useRelayStore } from '../remote';
import { securityFingerprint } from './fingerprint';

export function CloudSharingPanel() {
  const enabled = useRelayStore((state) => state.desktop?.enabled === true);
  const payload = useRelayStore((state) => state.pairingPayload);
  const busy = useRelayStore((state) => state.loading);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    void useRelayStore.getState().load();
  }, []);
  const run = (work: () => Promise<void>) => {
    setProblem(null);
    work().catch((failure: unknown) => setProblem(errorMessage(failure)));
  };
  return (
    <div className="cloud-sharing-panel">
      <h4>Through Vesk Cloud</h4>
      <p>Use this when the computers are not on the same network.</p>
      <label>
        <input
          type="checkbox"
          role="switch"
          className="remote-computers-settings__cloud"
          checked={enabled}
          disabled={busy}
          // On the click, not the box's checked state (see the phone tab's switch).
          readOnly
          onClick={() => run(() => useRelayStore.getState().setEnabled(!enabled))}
        />
        Allow connections through Vesk Cloud
      </label>
      {problem && <p role="alert">{problem}</p>}
      {enabled &&
        (payload?.code ? (
          <div className="cloud-sharing-panel__code">
            <h5>Cloud link code</h5>
            <p className="cloud-sharing-panel__pairing-code">{payload.code}</p>
            <p>
              <span>Security fingerprint</span>{' '}
              <code className="cloud-sharing-panel__fingerprint">{securityFingerprint(payload.desktopEncryptionPublicKey)}</code>
            </p>
            <p>Enter this code on the other computer. Confirm the fingerprint when asked.</p>
          </div>
        ) : (
          <button type="button" onClick={() => run(() => useRelayStore.getState().createPairingCode())}>
            Show link code
          </button>
        ))}
    </div>
  );
}

/** The desktops linked through Vesk Cloud, each with "Revoke". */
export function CloudLinkedComputers({ onProblem }: { onProblem(message: string | null): void }) {
  const devices = useRelayStore((state) => state.mobileDevices);
  const desktops = devices.filter((device) => device.clientKind === 'desktop' && device.status === 'active');
  return (
    <>
      {desktops.map((device) => (
        <li key={device.id} className="linked-computers__client">
          <span className="linked-computers__name">{device.name}</span>{' '}
          <span>{`Vesk Cloud · linked ${new Date(device.createdAt).toLocaleDateString()}`}</span>{' '}
          <button
            type="button"
            onClick={() => {
              onProblem(null);
              useRelayStore
                .getState()
                .revokeMobileDevice(device.id)
                .catch((failure: unknown) => onProblem(errorMessage(failure)));
            }}
          >
            Revoke
          </button>
        </li>
      ))}
    </>
  );
}
