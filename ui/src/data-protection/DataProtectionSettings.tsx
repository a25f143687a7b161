import { useCallback, useEffect, useState } from 'react';
import { useSettingsStore } from '../data/settings-store';
import { errorMessage, invoke, listen } from '../lib/backend';
import {
  MANAGED_SERVICE_PROGRESS_EVENT,
  type ManagedServiceAction,
  type ManagedServiceProgress,
} from '../models/managed-services/managed-service-commands';
import {
  DATA_PROTECTION_STATS_CHANGED_EVENT,
  getDataProtectionStats,
  notifyDataProtectionServiceChanged,
} from './app-protection';
import { DATA_PROTECTION_SERVICE_ID, type DataProtectionStatus } from './commands';
import {
  DATA_PROTECTION_SWITCHES,
  dataProtectionActions,
  dataProtectionStatsLine,
  dataProtectionStatusText,
} from './settings-rules';
import { summarizeDataProtectionStats, type DataProtectionStats } from './stats';

/** The answer of an install that the Stop ended: no failure, and nothing was installed. */
export const MODEL_SETUP_STOPPED = 'Model setup stopped.';

/** The status, falling back to the managed-service snapshot when the status command fails. */
async function readStatus(): Promise<DataProtectionStatus> {
  try {
    return await invoke('data_protection_status');
  } catch {
    const service = await invoke('get_managed_service_snapshot', { serviceId: DATA_PROTECTION_SERVICE_ID });
    return { ready: false, service };
  }
}

/** Data Protection: its model, the three switches and what it has checked so far. */
export function DataProtectionSettings() {
  const settings = useSettingsStore();
  const [status, setStatus] = useState<DataProtectionStatus | null>(null);
  const [stats, setStats] = useState<DataProtectionStats | null>(null);
  const [progress, setProgress] = useState<ManagedServiceProgress | null>(null);
  const [busy, setBusy] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [outcome, setOutcome] = useState<{ text: string; failed: boolean } | null>(null);

  const refresh = useCallback(() => {
    readStatus().then(setStatus, (error: unknown) =>
      setOutcome({ text: errorMessage(error), failed: true }),
    );
  }, []);

  useEffect(() => {
    refresh();
    void getDataProtectionStats().then(setStats, () => setStats(null));
    const onStats = (event: Event) => setStats((event as CustomEvent<DataProtectionStats>).detail);
    window.addEventListener(DATA_PROTECTION_STATS_CHANGED_EVENT, onStats);
    let stop: (() => void) | undefined;
    let current = true;
    void listen<ManagedServiceProgress>(MANAGED_SERVICE_PROGRESS_EVENT, (event) => {
      if (event.service_id === DATA_PROTECTION_SERVICE_ID) setProgress(event);
    }).then(
      (unlisten) => (current ? (stop = unlisten) : unlisten()),
      () => undefined,
    );
    return () => {
      current = false;
      stop?.();
      window.removeEventListener(DATA_PROTECTION_STATS_CHANGED_EVENT, onStats);
    };
  }, [refresh]);

  const run = async (action: ManagedServiceAction) => {
    setBusy(true);
    setStopping(false);
    setProgress(null);
    setOutcome(null);
    try {
      const result = await invoke('control_managed_service', {
        serviceId: DATA_PROTECTION_SERVICE_ID,
        action,
      });
      setOutcome({ text: result.message, failed: false });
      if (action !== 'health_check') notifyDataProtectionServiceChanged();
    } catch (error) {
      const text = errorMessage(error);
      setOutcome({ text, failed: text !== MODEL_SETUP_STOPPED });
    } finally {
      setBusy(false);
      refresh();
    }
  };
  const stop = () => {
    setStopping(true);
    return invoke('control_managed_service', { serviceId: DATA_PROTECTION_SERVICE_ID, action: 'cancel' }).catch(
      (error: unknown) => {
        setStopping(false);
        setOutcome({ text: errorMessage(error), failed: true });
      },
    );
  };

  return (
    <section className="settings-section" aria-label="Data Protection">
      <h2>Data Protection</h2>
      <p className="muted">
        Status: <span data-field="data-protection-status">{status ? dataProtectionStatusText(status) : '…'}</span>
      </p>
      {status?.service.last_error && (
        <p className="warning" data-field="last-error">
          {status.service.last_error}
        </p>
      )}
      {busy && progress && (
        <div className="managed-service-progress">
          <progress max={1} value={progress.progress} /> <span className="muted">{progress.message}</span>
          <button type="button" disabled={stopping} onClick={() => void stop()}>
            Stop
          </button>
        </div>
      )}
      {status && (
        <div className="managed-service-actions">
          {dataProtectionActions(status).map(({ action, label }) => (
            <button key={action} type="button" disabled={busy} onClick={() => void run(action)}>
              {label}
            </button>
          ))}
        </div>
      )}
      {outcome && <p className={outcome.failed ? 'warning' : 'muted'}>{outcome.text}</p>}
      {DATA_PROTECTION_SWITCHES.map(({ key, label }) => (
        <label key={key} className="settings-field settings-switch">
          <input
            type="checkbox"
            role="switch"
            name={key}
            checked={settings.flags[key]}
            onChange={(event) =>
              settings
                .setFlag(key, event.target.checked)
                .catch((error: unknown) => setOutcome({ text: errorMessage(error), failed: true }))
            }
          />
          <span>{label}</span>
        </label>
      ))}
      {stats && (
        <p className="muted" data-field="data-protection-stats">
          {dataProtectionStatsLine(stats, summarizeDataProtectionStats(stats))}
        </p>
      )}
    </section>
  );
}
