// The task screen: the searchable list, the selected task with its recent runs, the starter
// library, the editor and the run-now dialog.
import { type ReactNode, useEffect, useMemo, useRef, useState } from 'react';
import { useComposerSelection } from '../models/lists/composer-selection';
import { useOpenWorkspacePath } from '../data/open-workspace';
import { errorMessage } from '../lib/backend';
import { activityRow, filterTasks, screenTime, taskStatus } from './activity';
import { useReviewDraftStore } from './review-draft';
import { resultPlaces, savedInstructions, scheduleNote, whatHappensNext } from './run-now';
import { isPulseRefreshTask, runScheduledTaskNow } from './runner';
import { triggerSummary } from './schedule';
import { draftFromTask, emptyDraft, type TaskDraft } from './task-draft';
import { deleteScheduledJob, setScheduledJobEnabled } from './task-records';
import type { ScheduledJob } from './task-types';
import { useTasksStore } from './tasks-store';
import { useTriggerHealth } from './connected-apps/use-trigger-health';
import { TaskEditor } from './TaskEditor';
import { useRouteRows } from './use-route-rows';
import { StarterLibrary } from './StarterLibrary';
import { starterDraft, type TaskStarter } from './starters';
import { TASK_ROW_HEIGHT, useVisibleRows } from './visible-rows';
import './tasks.css';

type Editing = { draft: TaskDraft; existing: ScheduledJob | null } | null;
type Notice = { title: string; text: string } | null;

function RunNowDialog(props: { task: ScheduledJob; onClose(notice: Notice): void }) {
  const { task } = props;
  const destinations = useTasksStore((state) => state.destinations);
  const places = resultPlaces(task, destinations, useRouteRows());
  const instructions = savedInstructions(task);
  const confirm = async () => {
    try {
      await runScheduledTaskNow(task);
      props.onClose({ title: 'Task queued', text: `${task.label} is starting now. You can follow it in Recent activity.` });
      void useTasksStore.getState().load();
    } catch (error) {
      props.onClose({ title: "Couldn't run task", text: errorMessage(error) });
    }
  };
  return (
    <div
      className="task-run-now"
      role="dialog"
      aria-label={`Run ${task.label} now?`}
      onKeyDown={(event) => {
        if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) void confirm();
      }}
    >
      <h2>Run {task.label} now?</h2>
      <p>
        {isPulseRefreshTask(task)
          ? 'Refresh Davir immediately with the settings you already saved.'
          : 'Start this task immediately with the settings you already saved.'}
      </p>
      <h3>What Happens Next</h3>
      <p>{whatHappensNext(task)}</p>
      <h3>Where Results Go</h3>
      <ul>
        {places.map((place) => (
          <li key={place}>{place}</li>
        ))}
      </ul>
      <h3>Schedule</h3>
      <p>{scheduleNote(task)}</p>
      {instructions && (
        <>
          <h3>Saved Instructions</h3>
          <p className="task-run-now__instructions">{instructions}</p>
        </>
      )}
      <button type="button" onClick={() => props.onClose(null)}>
        Cancel
      </button>
      <button type="button" autoFocus onClick={() => void confirm()}>
        Run now
      </button>
    </div>
  );
}

function RecentActivity({ task }: { task: ScheduledJob }) {
  const dispatches = useTasksStore((state) => state.dispatches);
  const rows = dispatches.filter((dispatch) => dispatch.job_id === task.id).map(activityRow);
  return (
    <section className="task-activity" aria-label="Recent activity">
      <h3>
        Recent activity <span className="task-activity__count">{rows.length}</span>
      </h3>
      {rows.length === 0 && <p>No activity yet.</p>}
      <ul>
        {rows.map((row) => (
          <li key={row.id} className="task-activity__row">
            <span className="task-activity__badge">{row.badge}</span>
            <span className="task-activity__when">{row.when}</span>
            {row.summary && <span className="task-activity__summary">{row.summary}</span>}
            {row.error && (
              <span className="task-activity__error">
                <strong>{row.error.title}</strong> {row.error.text}{' '}
                <span className="task-activity__reason">{row.error.reason}</span>
              </span>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}

function TaskRow(props: {
  task: ScheduledJob;
  top: number;
  selected: boolean;
  busy: boolean;
  /** The connected-app health message, when the task has one. */
  health: string | undefined;
  onSelect(): void;
  onRun(): void;
  onToggle(): void;
  onDelete(): void;
}) {
  const { task } = props;
  return (
    <li
      className="task-row"
      aria-selected={props.selected}
      data-task-id={task.id}
      style={{ position: 'absolute', top: props.top, height: TASK_ROW_HEIGHT, left: 0, right: 0 }}
    >
      <button type="button" className="task-row__main" onClick={props.onSelect}>
        <span className="task-row__label">{task.label}</span>
        {!task.enabled && <span className="task-row__paused">paused</span>}
        <span className="task-row__trigger">{triggerSummary(task.trigger)}</span>
        {task.enabled && task.next_run_at && <span className="task-row__next">Next: {screenTime(task.next_run_at)}</span>}
        {(task.last_error || props.health) && <span className="task-row__error">{task.last_error || props.health}</span>}
        {task.enabled && <span className="task-row__dot" aria-hidden="true" />}
      </button>
      <span className="task-row__menu">
        <button type="button" onClick={props.onRun}>
          Run now
        </button>
        <button type="button" disabled={props.busy} onClick={props.onToggle}>
          {task.enabled ? 'Pause' : 'Resume'}
        </button>
        {!isPulseRefreshTask(task) && (
          <button type="button" onClick={props.onDelete}>
            Delete
          </button>
        )}
      </span>
    </li>
  );
}

export interface TasksScreenProps {
  /** Shown above the list: the Davir briefing. */
  briefing?: ReactNode;
}

export function TasksScreen({ briefing }: TasksScreenProps = {}) {
  const { tasks, destinations, loaded, load } = useTasksStore();
  const health = useTriggerHealth(tasks);
  const [search, setSearch] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [editing, setEditing] = useState<Editing>(null);
  const [runNow, setRunNow] = useState<ScheduledJob | null>(null);
  const [deleting, setDeleting] = useState<ScheduledJob | null>(null);
  const [busyId, setBusyId] = useState<string | null>(null);
  const [notice, setNotice] = useState<Notice>(null);
  const [libraryOpen, setLibraryOpen] = useState(false);
  const composerModel = useComposerSelection((state) => state.resolved);
  const workspacePath = useOpenWorkspacePath();

  useEffect(() => {
    load()
      .then(() => {
        if (useTasksStore.getState().tasks.length === 0) setLibraryOpen(true);
      })
      .catch((error: unknown) => setNotice({ title: "Couldn't load tasks", text: errorMessage(error) }));
  }, [load]);

  const shown = useMemo(() => filterTasks(tasks, search), [tasks, search]);
  const listBox = useRef<HTMLDivElement>(null);
  const rows = useVisibleRows(listBox, shown.length);
  const selected = tasks.find((task) => task.id === selectedId) ?? null;

  const toggle = async (task: ScheduledJob) => {
    setBusyId(task.id);
    try {
      await setScheduledJobEnabled(task.id, !task.enabled);
      await load();
    } catch (error) {
      setNotice({ title: task.enabled ? "Couldn't pause task" : "Couldn't resume task", text: errorMessage(error) });
    } finally {
      setBusyId(null);
    }
  };

  const remove = async (task: ScheduledJob) => {
    setDeleting(null);
    try {
      await deleteScheduledJob(task.id);
      if (selectedId === task.id) setSelectedId(null);
      await load();
    } catch (error) {
      setNotice({ title: "Couldn't delete task", text: errorMessage(error) });
    }
  };

  const edit = (draft: TaskDraft, existing: ScheduledJob | null) => {
    setLibraryOpen(false);
    setEditing({ draft, existing });
  };
  const openEditor = (task: ScheduledJob | null) =>
    task
      ? edit(draftFromTask(task, destinations.filter((entry) => entry.job_id === task.id)), task)
      : edit(emptyDraft(composerModel, workspacePath), null);
  const openStarter = (starter: TaskStarter) =>
    edit(starterDraft(starter, emptyDraft(composerModel, workspacePath), new Date()), null);

  const reviewDraft = useReviewDraftStore((state) => state.draft);
  useEffect(() => {
    const draft = reviewDraft && useReviewDraftStore.getState().take();
    if (draft) edit(draft, null);
  }, [reviewDraft]);

  return (
    <div className="screen-column tasks-screen" aria-label="Tasks">
      <header className="tasks-screen__header">
        <h2>Tasks</h2>
        <input
          type="search"
          name="task-search"
          aria-label="Search tasks"
          placeholder="Search tasks"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        <button type="button" onClick={() => openEditor(null)}>
          New task
        </button>
        <button type="button" aria-pressed={libraryOpen} onClick={() => setLibraryOpen(!libraryOpen)}>
          Browse Library
        </button>
      </header>
      {briefing}
      {notice && (
        <div className="tasks-screen__notice" role="status">
          <strong>{notice.title}</strong> <span>{notice.text}</span>
          <button type="button" aria-label="Dismiss" onClick={() => setNotice(null)}>
            ×
          </button>
        </div>
      )}
      {loaded && tasks.length > 0 && shown.length === 0 && <p>No matches.</p>}
      <div className="tasks-screen__scroll" ref={listBox}>
        <ul
          className="tasks-screen__list"
          aria-label="Task list"
          data-count={shown.length}
          style={{ height: shown.length * TASK_ROW_HEIGHT, position: 'relative' }}
        >
          {shown.slice(rows.start, rows.end).map((task, index) => (
            <TaskRow
              key={task.id}
              task={task}
              top={(rows.start + index) * TASK_ROW_HEIGHT}
              selected={task.id === selectedId}
              busy={busyId === task.id}
              health={health.get(task.id)}
              onSelect={() => setSelectedId(task.id)}
              onRun={() => setRunNow(task)}
              onToggle={() => void toggle(task)}
              onDelete={() => setDeleting(task)}
            />
          ))}
        </ul>
      </div>
      {selected && !editing && (
        <section className="task-detail" aria-label={`Task ${selected.label}`}>
          <dl>
            <dt>Status</dt>
            <dd>{taskStatus(selected)}</dd>
            <dt>Next run</dt>
            <dd>{screenTime(selected.enabled ? selected.next_run_at : null)}</dd>
            <dt>Last run</dt>
            <dd>{screenTime(selected.last_run_at)}</dd>
          </dl>
          {(selected.last_error || health.get(selected.id)) && (
            <p className="task-detail__error">{selected.last_error || health.get(selected.id)}</p>
          )}
          {isPulseRefreshTask(selected) ? (
            <div className="task-detail__managed">
              <h4>Managed by Davir</h4>
              <p>Davir refreshes every 30 minutes while enabled. Change the model or turn it off from General settings.</p>
              <p>Managed in General settings</p>
            </div>
          ) : (
            <button type="button" onClick={() => openEditor(selected)}>
              Edit
            </button>
          )}
          <RecentActivity task={selected} />
        </section>
      )}
      {libraryOpen && !editing && (
        <StarterLibrary
          hasWorkspace={workspacePath !== ''}
          onChoose={openStarter}
          onStartFromScratch={() => openEditor(null)}
        />
      )}
      {editing && (
        <TaskEditor
          initial={editing.draft}
          existing={editing.existing}
          onCancel={() => setEditing(null)}
          onNotice={setNotice}
          onSaved={(job) => {
            setEditing(null);
            setSelectedId(job.id);
            setNotice({
              title: editing.existing ? 'Task updated' : 'Task saved',
              text: `${job.label} · ${triggerSummary(job.trigger)}`,
            });
            void load();
          }}
        />
      )}
      {runNow && (
        <RunNowDialog
          task={runNow}
          onClose={(next) => {
            setRunNow(null);
            setNotice(next);
          }}
        />
      )}
      {deleting && (
        <div className="task-delete" role="dialog" aria-label="Delete task">
          <h2>Delete task</h2>
          <p>Are you sure you want to delete “{deleting.label}”? This action cannot be undone.</p>
          <button type="button" onClick={() => setDeleting(null)}>
            Cancel
          </button>
          <button type="button" onClick={() => void remove(deleting)}>
            Delete
          </button>
        </div>
      )}
    </div>
  );
}
