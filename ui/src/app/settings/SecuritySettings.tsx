// The settings section "Security": sender groups, the network guard, the folder policy and the
// sandbox's reach.
import { SenderGroupsSettings } from '../../agents';
import { FolderPolicySettings, NetworkGuardSettings, SandboxSettings } from '../../security';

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
      <SandboxSettings />
    </section>
  );
}
