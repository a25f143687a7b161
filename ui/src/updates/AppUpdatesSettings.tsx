import { useEffect, useState } from 'react';
import { useSettingsStore } from '../data/settings-store';
import type { BooleanSettingKey } from '../data/settings-values';
import { errorMessage, invoke } from '../lib/backend';
import { modelEndpoints } from '../models/endpoints';
import { updateStore, useUpdateState } from './update-store';
import { updateStatusLine } from './update-texts';

function SettingSwitch({ settingKey, label }: { settingKey: BooleanSettingKey; label: string }) {
  const settings = useSettingsStore();
  return (
    <input
      type="checkbox"
      role="switch"
      name={settingKey}
      aria-label={label}
      checked={settings.flags[settingKey]}
      onChange={(event) => void settings.setFlag(settingKey, event.target.checked).catch(console.error)}
    />
  );
}

/** App updates in the General settings: automatic checks, the version, checking and installing. */
export function AppUpdatesSettings() {
  const state = useUpdateState();
  const [version, setVersion] = useState('');
  useEffect(() => {
    invoke('plugin:app|version')
      .then(setVersion)
      .catch((error: unknown) => console.error('[updates] no version', errorMessage(error)));
  }, []);
  const busy = ['checking', 'installing', 'restarting'].includes(state.status);
  const line = updateStatusLine(state);

  return (
    <div className="settings-subsection" aria-label="App updates">
      <h3>App updates</h3>
      <label className="settings-field settings-switch">
        <SettingSwitch settingKey="app_update_auto_check_enabled" label="Check for app updates automatically" />
        <span>Automatic checks</span>
        <span className="settings-hint">Check for app updates automatically</span>
      </label>
      <div className="settings-field">
        <span>Current version</span>
        <button
          type="button"
          className="settings-link"
          onClick={() => void invoke('plugin:shell|open', { path: modelEndpoints().productWebPage })}
        >
          {version}
        </button>
        {state.updateAvailable && (
          <button type="button" disabled={busy} onClick={() => void updateStore.getState().installUpdate()}>
            Install update
          </button>
        )}
        <button
          type="button"
          disabled={busy}
          onClick={() => void updateStore.getState().checkForUpdate({ force: true })}
        >
          {state.status === 'checking' ? 'Checking' : 'Check now'}
        </button>
      </div>
      <label className="settings-field settings-switch">
        <SettingSwitch settingKey="app_update_remote_approval_enabled" label="Allow remote update approvals" />
        <span>Remote update approvals</span>
        <span className="settings-hint">Let paired Vesk Tarn Go apps apply updates and restart this desktop.</span>
      </label>
      {line && (
        <p className={line.alert ? 'settings-error' : 'settings-hint'} role={line.alert ? 'alert' : 'status'}>
          {line.text}
        </p>
      )}
    </div>
  );
}
