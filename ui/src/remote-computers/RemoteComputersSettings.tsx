import { useRelayStore } from '../remote';
import { useRemoteAccess } from './account-gate';
import { CloudSharingPanel } from './CloudSharingPanel';
import { DirectSharingPanel, LinkedComputersList } from './DirectSharingPanel';
import { useDirectSharing } from './direct-sharing-store';
import { HostIdentityDialog } from './HostIdentityDialog';
import { ListenAddressChoice } from './ListenAddressChoice';
import { UseOtherComputers } from './UseOtherComputers';

/** The settings section for using other computers and sharing this one with them. */
export function RemoteComputersSettings() {
  const access = useRemoteAccess();
  return (
    <section className="settings-section remote-computers-settings" aria-label="Remote Computers">
      <h2>Remote Computers</h2>
      <p>Use chats, files, and tools from another computer you trust.</p>
      {!access.signedIn ? (
        <div className="remote-computers-settings__gate">
          <p>Sign in to use Remote Computers</p>
          <p>Sign in so linked computers can be managed and revoked from your account.</p>
        </div>
      ) : !access.direct && !access.relay ? (
        <div className="remote-computers-settings__gate">
          <p>Remote Computers isn't enabled for this account yet</p>
          <p>When it's turned on for your account, you'll link your computers here.</p>
        </div>
      ) : (
        <UseOtherComputers access={access} />
      )}
      <SharingPart direct={access.direct} relay={access.relay} signedIn={access.signedIn} />
      <HostIdentityDialog />
    </section>
  );
}

function SharingPart({ direct, relay, signedIn }: { direct: boolean; relay: boolean; signedIn: boolean }) {
  const { enabled, running, error, setEnabled } = useDirectSharing();
  const relayError = useRelayStore((state) => state.error);
  return (
    <div className="remote-computers-settings__sharing">
      <h3>Allow access to this computer</h3>
      <p>Let your trusted computers use this computer's chats, files, and tools. You approve each new computer with a code.</p>
      {error && <p role="alert">{error}</p>}
      {relay && relayError && <p role="alert">{relayError}</p>}
      {direct && (
        <>
          <h4>On your network</h4>
          <p>Use this when both computers can reach the same Wi-Fi, VPN, or tunnel.</p>
          <label>
            <input
              type="checkbox"
              role="switch"
              className="remote-computers-settings__direct"
              checked={enabled}
              onChange={(event) => void setEnabled(event.target.checked)}
            />
            Allow connections over this network or VPN
          </label>
          {enabled && <ListenAddressChoice />}
          {enabled && running && <DirectSharingPanel />}
        </>
      )}
      {relay && <CloudSharingPanel />}
      {!direct && !relay && (
        <p>{signedIn ? "Sharing isn't enabled for this account yet." : 'Sign in to Vesk Tarn Cloud to let other computers use this one.'}</p>
      )}
      <LinkedComputersList relay={relay} />
    </div>
  );
}
