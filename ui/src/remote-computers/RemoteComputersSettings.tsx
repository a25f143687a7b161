import { DirectSharingPanel, LinkedComputersList } from './DirectSharingPanel';
import { useDirectSharing } from './direct-sharing-store';

/** The settings section for sharing this computer with other computers. */
export function RemoteComputersSettings() {
  const { enabled, running, error, setEnabled } = useDirectSharing();
  return (
    <section className="settings-section remote-computers-settings" aria-label="Remote Computers">
      <h2>Remote Computers</h2>
      <p>Use chats, files, and tools from another computer you trust.</p>
      <h3>Allow access to this computer</h3>
      <p>Let your trusted computers use this computer's chats, files, and tools. You approve each new computer with a code.</p>
      {error && <p role="alert">{error}</p>}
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
      {enabled && running && <DirectSharingPanel />}
      <LinkedComputersList />
    </section>
  );
}
