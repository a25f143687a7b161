// "Zorazir Ovadi": which hosts the web tools and some shell commands may reach.
import { useEffect, useMemo, useState } from 'react';
import { DEFAULT_NETWORK_GUARD, type NetworkGuardSetting } from './security-policies';
import { EnableGuardDialog } from './EnableGuardDialog';
import { ManageRulesDialog } from './ManageRulesDialog';
import { APPROVED_ONLY, GUARD_PRESETS, guardPreset, rulesSummary } from './network-guard-record';
import { NetworkGuardSync } from './network-guard-sync';

export function NetworkGuardSettings() {
  const [guard, setGuard] = useState<NetworkGuardSetting>(DEFAULT_NETWORK_GUARD);
  const [confirming, setConfirming] = useState(false);
  const [managing, setManaging] = useState(false);
  const sync = useMemo(() => new NetworkGuardSync(setGuard), []);

  useEffect(() => {
    sync
      .load()
      .catch((error: unknown) => console.error('Failed to persist Zorazir Ovadi config', error));
  }, [sync]);

  const change = (next: NetworkGuardSetting) => void sync.change(next);
  const preset = guardPreset(guard.presetId);
  const nothingApproved = guard.presetId === APPROVED_ONLY && guard.customAllowHosts.length === 0;

  return (
    <section className="security-settings__part network-guard" aria-label="Zorazir Ovadi">
      <h3>Zorazir Ovadi</h3>
      <p className="settings-hint">Strong for web tools. Best-effort for some direct commands.</p>
      <label className="settings-field settings-switch">
        <input
          type="checkbox"
          role="switch"
          name="network_guard_enabled"
          aria-label="Zorazir Ovadi state"
          checked={guard.enabled}
          onChange={(event) =>
            event.target.checked ? setConfirming(true) : change({ ...guard, enabled: false })
          }
        />
        <span>{guard.enabled ? 'On' : 'Off'}</span>
      </label>
      <label className="settings-field">
        <span>Protection mode</span>
        <select
          name="network_guard_preset"
          value={preset.id}
          disabled={!guard.enabled}
          onChange={(event) => change({ ...guard, presetId: event.target.value })}
        >
          {GUARD_PRESETS.map((option) => (
            <option key={option.id} value={option.id}>
              {option.label}
            </option>
          ))}
        </select>
        <span className="settings-hint">{preset.description}</span>
      </label>
      {nothingApproved && (
        <p className="network-guard__warning" role="status">
          Nothing is approved yet. Built-in web tools will be blocked until you add hosts under Manage.
        </p>
      )}
      <div className="settings-field">
        <span>Advanced rules</span>
        <span className="network-guard__summary">{rulesSummary(guard, new Date())}</span>
        <button type="button" onClick={() => setManaging(true)}>
          Manage
        </button>
      </div>
      {confirming && (
        <EnableGuardDialog
          onCancel={() => setConfirming(false)}
          onEnable={() => {
            setConfirming(false);
            change({ ...guard, enabled: true });
          }}
        />
      )}
      {managing && (
        <ManageRulesDialog
          guard={guard}
          onChange={change}
          onRefresh={() => sync.refreshCuratedRules()}
          onDone={() => setManaging(false)}
        />
      )}
    </section>
  );
}
