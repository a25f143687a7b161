import { Fragment, useCallback, useEffect, useState } from 'react';
import { FailureNotice } from '../../lib/FailureNotice';
import { errorMessage, invoke, listen } from '../../lib/backend';
import type { ManagedServiceSnapshot } from '../managed-service-rows';
import {
  MANAGED_SERVICE_PROGRESS_EVENT,
  type ManagedServiceAction,
  type ManagedServiceProgress,
} from './managed-service-commands';
import { downloadSource } from './download-source';
import {
  chatSearchRebuiltText,
  offeredActions,
  SEMANTIC_SEARCH_SERVICE,
  STATUS_SEPARATOR,
  statusWords,
} from './service-actions';

/** The rebuild of the chat search, which the Semantic Search row offers beside its actions. */
const REBUILD = 'rebuild_chat_search';

interface Outcome {
  text: string;
  /** The action that failed, offered again. */
  failed?: ManagedServiceAction | typeof REBUILD;
}

function ServiceRow({
  service,
  progress,
  onStarted,
  onChanged,
}: {
  service: ManagedServiceSnapshot;
  progress?: ManagedServiceProgress;
  /** An action begins: the progress of an earlier one no longer counts. */
  onStarted: () => void;
  onChanged: (service: ManagedServiceSnapshot) => void;
}) {
  const [busy, setBusy] = useState(false);
  // The chat search rebuild reports progress too, but cannot be stopped.
  const [rebuilding, setRebuilding] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  // Work that reports progress can be stopped; the running action then ends with its answer.
  const stop = () =>
    invoke('control_managed_service', { serviceId: service.id, action: 'cancel' }).catch(
      (error: unknown) => setOutcome({ text: errorMessage(error), failed: 'cancel' }),
    );
  const work = async (action: Outcome['failed'] & string, task: () => Promise<string>) => {
    onStarted();
    setBusy(true);
    setRebuilding(action === REBUILD);
    setOutcome(null);
    try {
      setOutcome({ text: await task() });
    } catch (error) {
      setOutcome({ text: errorMessage(error), failed: action });
    } finally {
      setBusy(false);
    }
  };
  const run = (action: ManagedServiceAction) =>
    work(action, async () => {
      const result = await invoke('control_managed_service', { serviceId: service.id, action });
      onChanged(result.service);
      return result.message;
    });
  const rebuild = () =>
    work(REBUILD, async () =>
      chatSearchRebuiltText((await invoke('chat_history_reindex')).indexedMessages),
    );
  const retry = (action: NonNullable<Outcome['failed']>) =>
    void (action === REBUILD ? rebuild() : run(action));
  const failedAction = outcome?.failed;
  return (
    <li className="managed-service" data-service={service.id}>
      <div className="managed-service-head">
        <strong>{service.name}</strong>{' '}
        <span className="muted" data-field="status">
          {statusWords(service).map(({ field, word }, index) => (
            <Fragment key={field}>
              {index > 0 && STATUS_SEPARATOR}
              <span data-field={field}>{word}</span>
            </Fragment>
          ))}
        </span>
      </div>
      {busy && progress && (
        <div className="managed-service-progress">
          <progress max={1} value={progress.progress} /> <span className="muted">{progress.message}</span>
          {!rebuilding && (
            <button type="button" onClick={() => void stop()}>
              Stop update
            </button>
          )}
        </div>
      )}
      {service.last_error && service.last_error !== outcome?.text && (
        <div data-field="last-error">
          <FailureNotice
            className="warning"
            message={service.last_error}
            service={downloadSource(service)}
            busy={busy}
            onRetry={() => void run('update')}
          />
        </div>
      )}
      <div className="managed-service-actions">
        {offeredActions(service).map(({ action, label }) => (
          <button key={action} type="button" disabled={busy} onClick={() => void run(action)}>
            {label}
          </button>
        ))}
        {service.id === SEMANTIC_SEARCH_SERVICE && (
          <button type="button" disabled={busy} onClick={() => void rebuild()}>
            Rebuild chat search
          </button>
        )}
      </div>
      {outcome && failedAction ? (
        <FailureNotice
          className="warning"
          message={outcome.text}
          service={downloadSource(service)}
          busy={busy}
          onRetry={() => retry(failedAction)}
        />
      ) : (
        outcome && <p className="muted">{outcome.text}</p>
      )}
    </li>
  );
}

/** Every service the program runs for itself, with its state and the actions it offers now. */
export function ManagedServicesSettings() {
  const [services, setServices] = useState<ManagedServiceSnapshot[]>([]);
  const [error, setError] = useState('');
  const [progress, setProgress] = useState<Record<string, ManagedServiceProgress>>({});

  const refresh = useCallback(() => {
    invoke('list_managed_services')
      .then((listed) => {
        setServices(listed);
        setError('');
      })
      .catch((reason: unknown) => setError(errorMessage(reason)));
  }, []);

  useEffect(() => {
    refresh();
    let stop: (() => void) | undefined;
    let current = true;
    void listen<ManagedServiceProgress>(MANAGED_SERVICE_PROGRESS_EVENT, (event) =>
      setProgress((all) => ({ ...all, [event.service_id]: event })),
    ).then((unlisten) => {
      if (current) stop = unlisten;
      else unlisten();
    });
    return () => {
      current = false;
      stop?.();
    };
  }, [refresh]);

  const replace = (changed: ManagedServiceSnapshot) =>
    setServices((all) => all.map((service) => (service.id === changed.id ? changed : service)));

  return (
    <section className="settings-section" aria-label="Managed services">
      <h2>Managed services</h2>
      {error && <p className="warning">{error}</p>}
      <ul className="managed-services">
        {services.map((service) => (
          <ServiceRow
            key={service.id}
            service={service}
            progress={progress[service.id]}
            onStarted={() =>
              setProgress((all) => {
                const { [service.id]: _earlier, ...others } = all;
                return others;
              })
            }
            onChanged={replace}
          />
        ))}
      </ul>
    </section>
  );
}
