// "Allowed Folders" and "Blocked Patterns": the folder policy for agents. Each change is shown
// at once, stored in `mount_allowlist` and pushed to the backend.
import { useEffect, useRef, useState } from 'react';
import {
  DEFAULT_MOUNT_ALLOWLIST,
  type MountAllowlistSetting,
  mountAllowlistArgs,
  readMountAllowlist,
} from './security-policies';
import { appWorkspacePickerDeps } from '../agent';
import { setSetting } from '../data/settings';
import { errorMessage, invoke } from '../lib/backend';
import { pickFolder } from '../lib/folder-dialog';
import { rootAccess, withPattern, withRoot, withoutPattern, withoutRoot } from './folder-policy';
import { EntryList } from './EntryList';

export function FolderPolicySettings() {
  const [policy, setPolicy] = useState<MountAllowlistSetting>(DEFAULT_MOUNT_ALLOWLIST);
  const [error, setError] = useState<string | null>(null);
  const saving = useRef<Promise<void>>(Promise.resolve());

  useEffect(() => {
    let open = true;
    void readMountAllowlist().then(
      (stored) => open && stored && setPolicy(stored),
      (failure: unknown) => open && setError(errorMessage(failure)),
    );
    return () => {
      open = false;
    };
  }, []);

  const apply = (next: MountAllowlistSetting | null): boolean => {
    if (next === null) return false;
    setPolicy(next);
    saving.current = saving.current.then(async () => {
      try {
        await setSetting('mount_allowlist', next);
        await invoke('set_mount_allowlist', mountAllowlistArgs(next));
        setError(null);
      } catch (failure) {
        setError(errorMessage(failure));
      }
    });
    return true;
  };

  // The dialog opens in the last project folder, the one most often allowed.
  const chooseFolder = () => {
    void appWorkspacePickerDeps
      .readLastWorkspace()
      .then((start) => pickFolder('Choose an allowed folder', start))
      .then(
        (path) => path !== null && apply(withRoot(policy, path)),
        (failure: unknown) => setError(errorMessage(failure)),
      );
  };

  const roots = policy.allowedRoots;
  return (
    <>
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
      <section className="security-settings__part" aria-label="Allowed Folders">
        <h3>Allowed Folders</h3>
        <p className="settings-hint">Agents can only work in these folders.</p>
        <EntryList
          name="allowed_folder"
          entries={roots.map((root) => root.path)}
          placeholder="/path/to/folder"
          onAdd={(text) => apply(withRoot(policy, text))}
          onRemove={(index) => apply(withoutRoot(policy, index))}
          render={(path, index) => (
            <>
              <span className="security-settings__path">{path}</span>{' '}
              <span className="settings-hint">{roots[index] && rootAccess(roots[index])}</span>
            </>
          )}
          extra={
            <button type="button" onClick={chooseFolder}>
              Choose folder…
            </button>
          }
        />
      </section>
      <section className="security-settings__part" aria-label="Blocked Patterns">
        <h3>Blocked Patterns</h3>
        <p className="settings-hint">
          Filename or folder fragments to always deny. Matched as plain text, not regex. Built-ins
          always apply.
        </p>
        <EntryList
          name="blocked_pattern"
          entries={policy.blockedPatterns}
          placeholder=".env"
          onAdd={(text) => apply(withPattern(policy, text)) || text.trim() !== ''}
          onRemove={(index) => apply(withoutPattern(policy, index))}
        />
      </section>
    </>
  );
}
