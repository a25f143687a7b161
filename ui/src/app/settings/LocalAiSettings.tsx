import { useCallback, useEffect, useState } from 'react';
import { errorMessage, invoke, listen } from '../../lib/backend';
import { FailureNotice } from '../../lib/FailureNotice';
import { LocalAiRuntimeSettingsForm } from './LocalAiRuntimeSettingsForm';
import type {
  LocalAiProgress,
  LocalManagedModel,
} from '../../models/local-runtime/local-ai-commands';
import type { ManagedServiceSnapshot } from '../../models/managed-service-rows';
import { MANAGED_RUNTIME_RECORDED_EVENT } from '../../models/local-runtime/managed-record';
import {
  LLAMACPP_SERVICE_ID,
  availableActions,
  installProgress,
  modelSizeText,
  runtimeStateText,
  type RuntimeAction,
} from './local-ai-panel';

const ACTION_LABELS: Record<RuntimeAction, string> = {
  install: 'Install',
  start: 'Start',
  stop: 'Stop',
  restart: 'Restart',
};

const COMMANDS = {
  install: 'install_local_ai',
  start: 'start_local_ai',
  stop: 'stop_local_ai',
  restart: 'restart_local_ai',
} as const;

/** The application's own llama.cpp runtime: install with progress, start and stop, its models. */
export function LocalAiSettings() {
  const [snapshot, setSnapshot] = useState<ManagedServiceSnapshot | null>(null);
  const [models, setModels] = useState<LocalManagedModel[]>([]);
  const [busy, setBusy] = useState<string | null>(null);
  const [progress, setProgress] = useState<{ percent: number; message: string } | null>(null);
  const [error, setError] = useState<{ message: string; retry: () => void } | null>(null);

  const refresh = useCallback(async () => {
    const [services, listed] = await Promise.all([
      invoke('list_managed_local_ai_services'),
      invoke('list_local_ai_models'),
    ]);
    setSnapshot(services.find((service) => service.id === LLAMACPP_SERVICE_ID) ?? null);
    setModels(listed.models);
  }, []);

  useEffect(() => {
    let current = true;
    let unlisten: (() => void) | undefined;
    listen<LocalAiProgress>('local-ai:progress', (event) => {
      const step = installProgress(event);
      if (current && step) setProgress(step);
    }).then((stop) => (current ? (unlisten = stop) : stop()), () => undefined);
    refresh().catch(
      (failure: unknown) =>
        // `run` reads the state again after its work, which here is nothing more.
        current && setError({ message: errorMessage(failure), retry: () => run('refresh', async () => undefined) }),
    );
    // The model's tools and the chat commands change the runtime while this screen is open.
    const refreshQuietly = () => void refresh().catch(() => undefined);
    window.addEventListener(MANAGED_RUNTIME_RECORDED_EVENT, refreshQuietly);
    return () => {
      current = false;
      unlisten?.();
      window.removeEventListener(MANAGED_RUNTIME_RECORDED_EVENT, refreshQuietly);
    };
  }, [refresh]);

  const run = (label: string, work: () => Promise<unknown>) => {
    setBusy(label);
    setError(null);
    work()
      .then(refresh)
      .catch((failure: unknown) => setError({ message: errorMessage(failure), retry: () => run(label, work) }))
      .finally(() => {
        setBusy(null);
        setProgress(null);
      });
  };

  return (
    <section className="settings-section" aria-label="Local AI">
      <h2>Local AI</h2>
      <p className="settings-hint">
        Vesk Tarn can run its own local model server on this computer. Models you download land in
        its models folder.
      </p>
      <dl className="local-ai-runtime">
        <dt>Status</dt>
        <dd data-field="runtime-state">{runtimeStateText(snapshot)}</dd>
        {snapshot?.version && (
          <>
            <dt>Version</dt>
            <dd data-field="runtime-version">{snapshot.version}</dd>
          </>
        )}
      </dl>
      <div className="settings-actions">
        {availableActions(snapshot).map((action) => (
          <button
            key={action}
            type="button"
            data-action={action}
            disabled={busy !== null}
            onClick={() => run(action, () => invoke(COMMANDS[action]))}
          >
            {ACTION_LABELS[action]}
          </button>
        ))}
      </div>
      {progress && (
        <div className="local-ai-progress" role="status">
          <progress max={100} value={progress.percent} />
          <span>{progress.message}</span>
        </div>
      )}
      {busy && !progress && <p role="status">Working…</p>}
      {error && (
        <FailureNotice message={error.message} service="GitHub" busy={busy !== null} onRetry={error.retry} />
      )}
      <LocalAiRuntimeSettingsForm />
      <h3>Models</h3>
      {models.length === 0 ? (
        <p className="settings-hint" data-field="no-models">
          No local models are installed yet.
        </p>
      ) : (
        <ul className="local-ai-models">
          {models.map((model) => (
            <li key={model.id} data-model={model.id}>
              <span>{model.id}</span> <span>({modelSizeText(model.size_bytes)})</span>{' '}
              <button
                type="button"
                disabled={busy !== null}
                onClick={() =>
                  run(`remove ${model.id}`, () =>
                    invoke('remove_local_ai_model', { model: model.id }),
                  )
                }
              >
                Remove
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
