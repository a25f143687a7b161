import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { currentContributions, watchContributions } from '../../extensions';
import { SETTING_CHANGED_EVENT, type SettingChangedDetail } from '../../data/settings';
import { errorMessage } from '../../lib/backend';
import { ModelPicker } from '../../models/lists/ModelPicker';
import type { ModelChoice } from '../../models/lists/model-selection';
import { modelsData } from '../../models/data-access';
import { useProvidersStore } from '../../models/providers/providers-store';
import { appAssignmentSettings } from '../../models/tasks/app-wiring';
import {
  MODEL_ASSIGNMENTS_CHANGED_EVENT,
  pruneModelAssignments,
  readModelAssignments,
  setModelAssignment,
  type ModelAssignments,
} from '../../models/tasks/model-assignments';
import { assignmentRows, providerRemovalIds, PULSE_ENABLED_SETTING, type AssignmentRow } from '../../model-assignments';
import './model-assignments.css';


function AssignmentItem(props: { row: AssignmentRow; onChanged: () => void }) {
  const { row, onChanged } = props;
  const [picking, setPicking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const store = (choice: ModelChoice | null) => {
    setPicking(false);
    setModelAssignment(appAssignmentSettings, row.id, choice)
      .then(() => setError(null))
      .catch((failure: unknown) => setError(errorMessage(failure)))
      .finally(onChanged);
  };
  return (
    <li className="model-assignment" data-assignment={row.id}>
      <div className="model-assignment__text">
        <strong>{row.label}</strong>
        <span>{row.description}</span>
      </div>
      <div className="model-assignment__choice">
        <button
          type="button"
          className="model-assignment__picker"
          aria-expanded={picking}
          disabled={row.locked}
          title={row.assignment?.model}
          onClick={() => setPicking(!picking)}
        >
          {row.pickerText}
        </button>
        {row.assignment && (
          <button type="button" onClick={() => store(null)}>
            Clear
          </button>
        )}
      </div>
      {row.notice && (
        <p className="model-assignment__notice" role="status">
          {row.notice}
        </p>
      )}
      {error && <p role="alert">{error}</p>}
      {picking && !row.locked && (
        <ModelPicker value={row.assignment} onChange={(choice) => store(choice)} />
      )}
    </li>
  );
}

/** The models background tasks run on, one picker per assignment. */
export function ModelAssignmentsSettings() {
  const providers = useProvidersStore((state) => state.providers);
  const providersLoaded = useProvidersStore((state) => state.isLoaded);
  const [assignments, setAssignments] = useState<ModelAssignments | null>(null);
  const [removedIds, setRemovedIds] = useState<string[]>([]);
  const [pulseEnabled, setPulseEnabled] = useState(false);

  const reload = useCallback(() => {
    readModelAssignments(appAssignmentSettings)
      .then(setAssignments)
      .catch(() => setAssignments({}));
    modelsData()
      .getSetting(PULSE_ENABLED_SETTING)
      .then((value) => setPulseEnabled(value === true))
      .catch(() => setPulseEnabled(false));
  }, []);

  const noteRemoved = useCallback((ids: readonly string[]) => {
    if (ids.length > 0) setRemovedIds((earlier) => [...new Set([...earlier, ...ids])]);
  }, []);

  useEffect(() => {
    if (!providersLoaded) {
      reload();
      return;
    }
    pruneModelAssignments(
      appAssignmentSettings,
      providers.map((provider) => provider.id),
    )
      .then(noteRemoved)
      .catch(() => undefined)
      .finally(reload);
  }, [providers, providersLoaded, noteRemoved, reload]);

  useEffect(() => {
    const onChanged = (event: Event) => {
      noteRemoved(providerRemovalIds((event as CustomEvent<unknown>).detail));
      reload();
    };
    window.addEventListener(MODEL_ASSIGNMENTS_CHANGED_EVENT, onChanged);
    return () => window.removeEventListener(MODEL_ASSIGNMENTS_CHANGED_EVENT, onChanged);
  }, [noteRemoved, reload]);

  // The Davir switch of General settings sits on the same page.
  useEffect(() => {
    const onSetting = (event: Event) => {
      const { key, value } = (event as CustomEvent<SettingChangedDetail>).detail;
      if (key === PULSE_ENABLED_SETTING) setPulseEnabled(value === true);
    };
    window.addEventListener(SETTING_CHANGED_EVENT, onSetting);
    return () => window.removeEventListener(SETTING_CHANGED_EVENT, onSetting);
  }, []);

  const extensionDefinitions = useSyncExternalStore(watchContributions, currentContributions).modelAssignments;
  const rows = assignments && assignmentRows({ assignments, providers, removedIds, pulseEnabled });
  const extensionRows =
    assignments && assignmentRows({ assignments, providers, removedIds, pulseEnabled }, extensionDefinitions);
  return (
    <section className="settings-section model-assignments" aria-label="Model Assignments">
      <h2>Model Assignments</h2>
      <p>Pick dedicated models for background work. Davir needs its own model before it can run.</p>
      {rows ? (
        <>
          <h3>Vesk Tarn</h3>
          <ul className="model-assignments__list">
            {rows.map((row) => (
              <AssignmentItem
                key={row.id}
                row={row}
                onChanged={() => {
                  setRemovedIds((ids) => ids.filter((id) => id !== row.id));
                  reload();
                }}
              />
            ))}
          </ul>
          <h3>Extensions</h3>
          {extensionRows && extensionRows.length > 0 ? (
            <ul className="model-assignments__list">
              {extensionRows.map((row) => (
                <AssignmentItem key={row.id} row={row} onChanged={reload} />
              ))}
            </ul>
          ) : (
            <p className="model-assignments__empty">No active extension model slots.</p>
          )}
        </>
      ) : (
        <p>Loading...</p>
      )}
    </section>
  );
}
