// The settings section "Security": sender groups, the network guard and the folder policy.
import { SenderGroupsSettings } from '../../agents';
import { FolderPolicySettings, NetworkGuardSettings } from '../../security';

export function SecuritySettings() {
  return (
    <section
      className="settings-section security-settings"
      id="security-settings"
      aria-label="Security"
    >
      <h2>Security</h2>
      <p className="settings-hint">Control access, permissions, and file system boundaries.</p>
      <SenderGroupsSettings />
      <NetworkGuardSettings />
      <FolderPolicySettings />
    </section>
  );
}
