// "Sandbox": what agents' shells on this computer may reach beyond their folders, the SSH agent
// and each withheld toolchain credential. Each change is shown at once and stored in
// `sandbox_access`; the next shell command reads it.
import { useEffect, useRef, useState } from 'react';
import { setSetting } from '../data/settings';
import { errorMessage, invoke } from '../lib/backend';
import {
  DEFAULT_SANDBOX_ACCESS,
  readSandboxAccess,
  SANDBOX_ACCESS_SETTING,
  type SandboxAccessSetting,
  withCredential,
} from '../data/sandbox-access';

export function SandboxSettings() {
  const [access, setAccess] = useState<SandboxAccessSetting>(DEFAULT_SANDBOX_ACCESS);
  const [withheld, setWithheld] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  const saving = useRef<Promise<void>>(Promise.resolve());

  useEffect(() => {
    let open = true;
    void readSandboxAccess().then((stored) => open && setAccess(stored));
    void invoke('sandbox_toolchain_credentials').then(
      (places) => open && setWithheld(places),
      (failure: unknown) => open && setError(errorMessage(failure)),
    );
    return () => {
      open = false;
    };
  }, []);

  const apply = (next: SandboxAccessSetting) => {
    setAccess(next);
    saving.current = saving.current.then(() =>
      setSetting(SANDBOX_ACCESS_SETTING, next).then(
        () => setError(null),
        (failure: unknown) => setError(errorMessage(failure)),
      ),
    );
  };

  return (
    <section className="security-settings__part" aria-label="Sandbox">
      <h3>Sandbox</h3>
      <p className="settings-hint">
        What commands agents run on this computer may reach beyond their folders.
      </p>
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
      <label className="settings-field settings-switch">
        <input
          type="checkbox"
          role="switch"
          name="sandbox_ssh_agent"
          aria-label="SSH agent state"
          checked={access.sshAgent}
          onChange={(event) => apply({ ...access, sshAgent: event.target.checked })}
        />
        <span>SSH agent: {access.sshAgent ? 'On' : 'Off'}</span>
      </label>
      <p className="settings-hint">
        Lets agents' commands sign with your SSH keys through your SSH agent, so they can push or
        log in as you. Agents that answer chat apps never get it.
      </p>
      <h4>Toolchain credentials</h4>
      <p className="settings-hint">
        Agents' commands cannot read these files in your home folder. Allow one only for agents
        you trust with it; agents that answer chat apps never get them.
      </p>
      <ul className="sandbox-credentials" data-list="toolchain_credential">
        {withheld.map((place) => (
          <li key={place} data-entry={place}>
            <label className="settings-field settings-switch">
              <input
                type="checkbox"
                name="toolchain_credential"
                value={place}
                checked={access.credentials.includes(place)}
                onChange={(event) => apply(withCredential(access, place, event.target.checked))}
              />
              <span className="security-settings__path">~/{place}</span>{' '}
              <span className="settings-hint">
                {access.credentials.includes(place) ? 'Allowed' : 'Withheld'}
              </span>
            </label>
          </li>
        ))}
      </ul>
    </section>
  );
}
