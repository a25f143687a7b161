// The "Vesk Tarn Go" tab of the Cloud settings: remote access for phones, pairing a phone by QR
// code, and the paired phones with their trust.
import { useEffect, useRef, useState } from 'react';
import { create as createQr } from 'qrcode';
import { formatDeviceDate, useCloudAccount } from '../account';
import { errorMessage } from '../lib/backend';
import { useRelayStore } from './app-relay';
import { pairedPhonesSummary, phoneDetail } from './phone-summary';
import { hasRelayCredentials, mayUsePhoneRelay } from './relay-credentials';
import type { RemoteMobileDevice } from '../remote-envelopes/relay-commands';

const QR_SIZE = 212;

function PairingQr({ text }: { text: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const target = canvas.current;
    const context = target?.getContext('2d');
    if (!target || !context) return;
    const qr = createQr(text, { errorCorrectionLevel: 'M' });
    const modules = qr.modules.size + 2;
    const scale = QR_SIZE / modules;
    context.fillStyle = '#fbfaf8';
    context.fillRect(0, 0, QR_SIZE, QR_SIZE);
    context.fillStyle = '#111114';
    for (let row = 0; row < qr.modules.size; row++) {
      for (let column = 0; column < qr.modules.size; column++) {
        if (qr.modules.get(row, column)) {
          context.fillRect((column + 1) * scale, (row + 1) * scale, Math.ceil(scale), Math.ceil(scale));
        }
      }
    }
  }, [text]);
  return <canvas ref={canvas} width={QR_SIZE} height={QR_SIZE} aria-label="Pairing QR code" />;
}

function PairPhone() {
  const payload = useRelayStore((state) => state.pairingPayload);
  const reconnecting = useRelayStore((state) => state.reconnecting);
  const [confirming, setConfirming] = useState(false);
  const [copied, setCopied] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const relay = useRelayStore.getState();
  const text = payload ? JSON.stringify(payload) : '';
  const run = (work: () => Promise<void>) => {
    setProblem(null);
    work().catch((error: unknown) => setProblem(errorMessage(error)));
  };
  return (
    <div className="phone-pairing">
      <h4>Pair a phone</h4>
      <p>{reconnecting ? 'Reconnecting phones...' : 'Codes expire after a few minutes and can only be used once.'}</p>
      <button type="button" onClick={() => setConfirming(true)}>
        Reconnect phones...
      </button>
      <button type="button" onClick={() => run(() => relay.createPairingCode())}>
        New QR code
      </button>
      {confirming && (
        <div role="dialog" aria-label="Reconnect paired phones?">
          <h4>Reconnect paired phones?</h4>
          <p>
            Use this if your phone cannot reach this desktop. Vesk Tarn will briefly refresh the Cloud connection. Your
            phones stay paired, and active mobile chats may pause for a moment.
          </p>
          <button type="button" onClick={() => setConfirming(false)}>
            Cancel
          </button>
          <button
            type="button"
            onClick={() => {
              setConfirming(false);
              run(() => relay.ensureRelayConnection({ reason: 'manual_reconnect', force: true }));
            }}
          >
            Reconnect phones
          </button>
        </div>
      )}
      {payload && (
        <div className="phone-pairing__code">
          <PairingQr text={text} />
          <p>Pairing code: {String(payload.code ?? '')}</p>
          <p>Expires: {formatDeviceDate(payload.expiresAt)}</p>
          <button
            type="button"
            onClick={() =>
              void navigator.clipboard.writeText(text).then(() => {
                setCopied(true);
                setTimeout(() => setCopied(false), 1600);
              })
            }
          >
            {copied ? 'Pairing details copied' : 'Copy pairing details'}
          </button>
          <button type="button" onClick={() => run(() => relay.cancelPairingCode())}>
            Cancel code
          </button>
        </div>
      )}
      {problem && <p role="alert">{problem}</p>}
    </div>
  );
}

function PhoneRow({ device }: { device: RemoteMobileDevice }) {
  const [problem, setProblem] = useState<string | null>(null);
  const relay = useRelayStore.getState();
  const act = (work: () => Promise<void>) => work().catch((error: unknown) => setProblem(errorMessage(error)));
  return (
    <li data-device-id={device.id} data-status={device.status}>
      <span className="phone-row__name">{device.name}</span>
      <span className="phone-row__detail">{phoneDetail(device)}</span>
      <span className="phone-row__status">{device.status}</span>
      {device.status === 'active' ? (
        <button type="button" onClick={() => void act(() => relay.revokeMobileDevice(device.id))}>
          Revoke phone access
        </button>
      ) : (
        <button type="button" onClick={() => void act(() => relay.deleteMobileDevice(device.id))}>
          Remove
        </button>
      )}
      {problem && <span role="alert">{problem}</span>}
    </li>
  );
}

export function PhoneTab() {
  const account = useCloudAccount();
  const relay = useRelayStore();
  const [switching, setSwitching] = useState(false);
  const mobile = account.cloudFeatures?.mobile === true;
  const allowed = mayUsePhoneRelay(account);
  useEffect(() => {
    if (mobile && allowed) void useRelayStore.getState().load();
  }, [mobile, allowed]);

  if (!mobile) {
    return (
      <div className="phone-tab" data-phone-state="disabled">
        <h3>Vesk Tarn Go is not enabled yet</h3>
        <p>Your Cloud sign-in is active. Ask an admin to enable Vesk Tarn Go, then check again.</p>
        <button type="button" onClick={() => void account.refreshAccount()}>
          Check again
        </button>
      </div>
    );
  }
  const enabled = relay.desktop?.enabled === true;
  const name = relay.desktop?.name || account.authState?.deviceName || 'This device';
  const lastChecked = relay.desktop?.lastSeenAt ? ` · last checked ${formatDeviceDate(relay.desktop.lastSeenAt)}` : '';
  const toggle = async (next: boolean) => {
    setSwitching(true);
    try {
      await useRelayStore.getState().setEnabled(next);
    } catch {
      // The store shows the failure.
    } finally {
      setSwitching(false);
    }
  };
  return (
    <div className="phone-tab" data-phone-state={enabled ? 'enabled' : 'disabled'} data-relay-status={relay.status}>
      {!allowed && <p role="status">Finish Data Sync setup on this desktop before pairing phones.</p>}
      {relay.error && <p role="alert">{relay.error}</p>}
      <div className="phone-access">
        <h4>Phone access</h4>
        <p>
          {name}
          {lastChecked}
        </p>
        <label>
          <input
            type="checkbox"
            role="switch"
            checked={enabled}
            disabled={!account.user || !hasRelayCredentials(account) || relay.loading || switching}
            // Acts on the click and the stored state: a render landing between the click and
            // React's change check puts the box back, and the change would be lost.
            readOnly
            onClick={() => void toggle(!enabled)}
          />
          Enable Vesk Tarn Go remote access
        </label>
      </div>
      {enabled && <PairPhone />}
      <div className="paired-phones">
        <h4>Paired phones</h4>
        <p className="paired-phones__summary">{pairedPhonesSummary(relay.mobileDevices)}</p>
        <button type="button" onClick={() => void useRelayStore.getState().load()}>
          Refresh
        </button>
        <ul aria-label="Paired phones">
          {relay.mobileDevices.map((device) => (
            <PhoneRow key={device.id} device={device} />
          ))}
        </ul>
      </div>
    </div>
  );
}
