// A playbook's schedules (add, run now, pause, resume, delete) and its run history, scheduled
// runs and runs in a chat alike.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useComposerSelection } from '../models/lists/composer-selection';
import { errorMessage } from '../lib/backend';
import {
  CHANGE_KINDS,
  DEFAULT_EXCLUDES,
  deleteScheduledJob,
  type FolderFields,
  folderPatterns,
  FolderTriggerFields,
  listRecentScheduledJobDispatches,
  MARKDOWN_PATTERNS,
  pickWatchedFolder,
  runScheduledTaskNow,
  type ScheduledJob,
  screenTime,
  setScheduledJobEnabled,
  triggerSummary,
  useTasksStore,
} from '../tasks';
import { validatePlaybookInputs } from './playbook-prompts';
import {
  DEFAULT_SCHEDULE_TIME,
  listPlaybookSchedules,
  savePlaybookSchedule,
  showScheduleToast,
  type RunKind,
  type ScheduleChange,
  type ScheduleTiming,
} from './playbook-schedules';
import { dispatchEntry, listPlaybookChatRuns, mergeHistory, type PlaybookHistoryEntry } from './playbook-history';
import type { Playbook } from './playbook-types';
import { initialValues } from './run-dialog-rules';

const WEEKDAY_NAMES = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

const HISTORY_LIMIT = 20;

type Cadence = ScheduleTiming['cadence'];
const CADENCES: readonly Cadence[] = ['daily', 'weekly', 'folder'];

const NEW_FOLDER: FolderFields = { folderPath: '', include: MARKDOWN_PATTERNS, changeKinds: [...CHANGE_KINDS], settleSeconds: 10 };

function timingOf(cadence: Cadence, time: string, weekday: number, folder: FolderFields): ScheduleTiming {
  if (cadence === 'daily') return { cadence, timeOfDay: time };
  if (cadence === 'weekly') return { cadence, timeOfDay: time, weekday };
  return {
    cadence,
    folderPath: folder.folderPath,
    include: folderPatterns(folder.include),
    exclude: DEFAULT_EXCLUDES,
    changeKinds: folder.changeKinds,
    quietPeriodMs: Math.max(1, Math.trunc(folder.settleSeconds)) * 1_000,
  };
}

function ScheduleForm(props: { playbook: Playbook; workspacePath: string | null; onSaved(): void }) {
  const { playbook } = props;
  const [runKind, setRunKind] = useState<RunKind>('run');
  const [cadence, setCadence] = useState<Cadence>('daily');
  const [time, setTime] = useState(DEFAULT_SCHEDULE_TIME);
  const [weekday, setWeekday] = useState(1);
  const [folder, setFolder] = useState<FolderFields>(NEW_FOLDER);
  const [values, setValues] = useState(() => initialValues(playbook.manifest.inputs));
  const [error, setError] = useState<string | null>(null);
  // A second click while the first save runs would save the schedule twice.
  const saving = useRef(false);
  const [busy, setBusy] = useState(false);
  const selection = useComposerSelection((state) => state.resolved);
  const chooseFolder = async () => {
    try {
      const picked = await pickWatchedFolder(folder.folderPath, props.workspacePath);
      if (picked) setFolder((current) => ({ ...current, folderPath: picked }));
    } catch (failure) {
      setError(errorMessage(failure));
    }
  };
  const save = async () => {
    if (saving.current) return;
    saving.current = true;
    setBusy(true);
    try {
      const validated = validatePlaybookInputs(playbook.manifest.inputs, values);
      const firstError = Object.values(validated.errorsByKey)[0];
      if (firstError) throw new Error(firstError);
      const saved = await savePlaybookSchedule({
        playbook,
        runKind,
        timing: timingOf(cadence, time, weekday, folder),
        workspacePath: props.workspacePath,
        fallback: { providerId: selection?.providerId ?? null, model: selection?.model ?? null },
        inputValues: validated.values,
      });
      setError(null);
      showScheduleToast('saved', { playbook, job: saved.job });
      props.onSaved();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      saving.current = false;
      setBusy(false);
    }
  };
  return (
    <form
      className="playbook-schedule-form"
      aria-label="New schedule"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <select name="schedule-run-kind" aria-label="Run kind" value={runKind} onChange={(event) => setRunKind(event.target.value as RunKind)}>
        <option value="run">Unattended Run</option>
        <option value="dry_run">Restricted Run</option>
      </select>
      <select
        name="schedule-cadence"
        aria-label="Cadence"
        value={cadence}
        onChange={(event) => setCadence(CADENCES.find((entry) => entry === event.target.value) ?? 'daily')}
      >
        <option value="daily">Daily</option>
        <option value="weekly">Weekly</option>
        <option value="folder">Folder changes</option>
      </select>
      {cadence === 'weekly' ? (
        <select name="schedule-weekday" aria-label="Weekday" value={weekday} onChange={(event) => setWeekday(Number(event.target.value))}>
          {WEEKDAY_NAMES.map((name, index) => (
            <option key={name} value={index}>
              {name}
            </option>
          ))}
        </select>
      ) : null}
      {cadence === 'folder' ? (
        <FolderTriggerFields
          prefix="schedule"
          value={folder}
          onChange={(patch) => setFolder({ ...folder, ...patch })}
          onChooseFolder={() => void chooseFolder()}
        />
      ) : (
        <input name="schedule-time" aria-label="Time (HH:MM)" value={time} onChange={(event) => setTime(event.target.value)} />
      )}
      {playbook.manifest.inputs.map((input) => (
        <input
          key={input.key}
          name={`schedule-input-${input.key}`}
          aria-label={input.label}
          placeholder={input.label}
          type={input.type === 'secret' ? 'password' : 'text'}
          value={values[input.key] ?? ''}
          onChange={(event) => setValues({ ...values, [input.key]: event.target.value })}
        />
      ))}
      <button type="submit" className="playbook-schedule-form__save" disabled={busy}>
        Add schedule
      </button>
      {error ? (
        <p className="playbook-schedules__error" role="alert">
          {error}
        </p>
      ) : null}
    </form>
  );
}

function HistoryRow({ run }: { run: PlaybookHistoryEntry }) {
  return (
    <li className="playbook-history__row" data-status={run.status}>
      <strong>{run.label}</strong> <span className="playbook-history__status">{run.status}</span>{' '}
      <span>{screenTime(run.at)}</span>
      {run.summary ? <p className="playbook-history__summary">{run.summary}</p> : null}
      {run.error ? <p className="playbook-history__error">{run.error}</p> : null}
    </li>
  );
}

export function PlaybookSchedules(props: { playbook: Playbook; workspacePath: string | null }) {
  const { playbook } = props;
  const [schedules, setSchedules] = useState<ScheduledJob[]>([]);
  const [history, setHistory] = useState<PlaybookHistoryEntry[]>([]);
  const [notice, setNotice] = useState<string | null>(null);
  const load = useCallback(async () => {
    const [jobs, runs, chatRuns] = await Promise.all([
      listPlaybookSchedules(playbook.id),
      listRecentScheduledJobDispatches({
        jobKind: 'playbook',
        resourceKind: 'playbook',
        resourceId: playbook.id,
        limit: HISTORY_LIMIT,
      }),
      listPlaybookChatRuns(playbook.id, HISTORY_LIMIT),
    ]);
    setSchedules(jobs);
    setHistory(mergeHistory(runs.map(dispatchEntry), chatRuns, HISTORY_LIMIT));
  }, [playbook.id]);
  // The runner reloads the task lists after every run it finished: the history follows them.
  const finishedRuns = useTasksStore((state) => state.dispatches);
  useEffect(() => {
    void load().catch((error: unknown) => setNotice(errorMessage(error)));
  }, [load, finishedRuns]);
  /** Runs `work`; its change is a toast, a plain text an inline notice. */
  const act = async (work: () => Promise<unknown>, done: { change: ScheduleChange } | string) => {
    try {
      await work();
      if (typeof done === 'string') setNotice(done);
      else {
        setNotice(null);
        showScheduleToast(done.change);
      }
    } catch (error) {
      setNotice(errorMessage(error));
    }
    await load().catch(() => undefined);
  };
  return (
    <section className="playbook-schedules" aria-label="Schedules and history">
      <h3>Schedules</h3>
      {schedules.length === 0 ? <p>No schedules yet.</p> : null}
      <ul>
        {schedules.map((job) => (
          <li key={job.id} className="playbook-schedules__row" data-schedule={job.id}>
            <strong>{job.label}</strong> <span>{triggerSummary(job.trigger)}</span>{' '}
            {!job.enabled ? <span>Paused</span> : null}
            <button type="button" onClick={() => void act(() => runScheduledTaskNow(job), 'Playbook run queued')}>
              Run now
            </button>
            <button
              type="button"
              onClick={() =>
                void act(
                  () => setScheduledJobEnabled(job.id, !job.enabled),
                  { change: job.enabled ? 'paused' : 'resumed' },
                )
              }
            >
              {job.enabled ? 'Pause' : 'Resume'}
            </button>
            <button type="button" onClick={() => void act(() => deleteScheduledJob(job.id), { change: 'deleted' })}>
              Delete
            </button>
          </li>
        ))}
      </ul>
      <ScheduleForm playbook={playbook} workspacePath={props.workspacePath} onSaved={() => void load().catch(() => undefined)} />
      {notice ? <p className="playbook-schedules__notice" role="status">{notice}</p> : null}
      <h3>Run history</h3>
      {history.length === 0 ? <p>No runs yet.</p> : null}
      <ul className="playbook-history">
        {history.map((run) => (
          <HistoryRow key={run.id} run={run} />
        ))}
      </ul>
    </section>
  );
}
