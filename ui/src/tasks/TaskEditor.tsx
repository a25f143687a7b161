// The step-by-step task editor: what it does, when it runs, where results go.
import { useEffect, useState } from 'react';
import { useRouteRows } from './use-route-rows';
import { errorMessage } from '../lib/backend';
import { useProvidersStore } from '../models/providers/providers-store';
import { describeCronExpression } from './cron-description';
import { describeDestination } from './destinations';
import { FolderTriggerFields } from './FolderTriggerFields';
import { pickWatchedFolder } from './watched-folder';
import { DesktopAlertAccess } from './DesktopAlertAccess';
import { McpDestinationEditor, newMcpDestination } from './McpDestinationEditor';
import { LiveSourcePicker } from './LiveSourcePicker';
import { liveSourceOptions, type SourceTool } from './source-options';
import { listConnectedMcpTools } from '../tools';
import { saveScheduledTask } from './save-task';
import {
  connectedAppChosen,
  draftNeedsModel,
  extensionActionComplete,
  draftProblem,
  draftToInput,
  newRouteDestination,
  SCHEDULE_PRESETS,
  usesSource,
  type DraftTaskType,
  type DraftTrigger,
  type TaskDraft,
} from './task-draft';
import type { ReminderMode, ScheduledJob } from './task-types';
import { localTimeZone } from './trigger';
import { ConnectedAppFields, pickConnectedApp } from './ConnectedAppFields';
import { findTrigger, useTriggerProviders } from '../triggers';

const WHAT_STEP = { id: 'what', name: 'What', title: 'What should it do?', hint: 'Name it and describe what happens.' };
const WHEN_STEP = { id: 'when', name: 'When', title: 'Run when', hint: 'Choose manual runs, a schedule, or folder changes.' };
const DELIVER_STEP = {
  id: 'deliver',
  name: 'Deliver',
  title: 'Where do results go?',
  hint: 'Every run saves to Inbox. Add extra destinations to also send results elsewhere.',
};
const REVIEW_STEP = {
  id: 'review',
  name: 'Review',
  title: 'Ready to run',
  hint: 'The extension handles progress and results. Recent activity still keeps the run history.',
};
const stepsOf = (draft: TaskDraft) => [WHAT_STEP, WHEN_STEP, draft.taskType === 'extension' ? REVIEW_STEP : DELIVER_STEP];
const EXTENSION_TYPE = { id: 'extension' as const, name: 'Run an extension', hint: 'Let an installed extension handle the work.' };

const TASK_TYPES: { id: DraftTaskType; name: string; hint: string }[] = [
  { id: 'prompt', name: 'Run a prompt', hint: 'Run instructions manually, on a schedule, or when files change.' },
  { id: 'reminder', name: 'Send a reminder', hint: 'Send yourself a note on a schedule.' },
  { id: 'watcher', name: 'Check a source', hint: 'Check a live source and report changes.' },
];

const REMINDER_MODES: { id: ReminderMode; name: string; hint: string }[] = [
  { id: 'plain', name: 'Just remind me', hint: 'Send as written' },
  { id: 'source', name: 'Add fresh context', hint: 'Pull from a source' },
  { id: 'agent', name: 'Make it agentic', hint: 'Model picks tools' },
];

const TRIGGERS: { id: DraftTrigger; name: string; hint: string }[] = [
  { id: 'manual', name: 'Manually', hint: 'Run only when you choose.' },
  { id: 'cron', name: 'Repeat on a schedule', hint: 'Briefs, nudges, regular checks.' },
  { id: 'once', name: 'Run once', hint: 'Deadlines, meeting prep, one-offs.' },
  { id: 'folder.changed', name: 'Folder changes', hint: 'React when files are added, changed, or removed.' },
  { id: 'extension.trigger', name: 'Connected app', hint: 'React to an event from an app you trust.' },
];

export interface TaskEditorProps {
  initial: TaskDraft;
  existing: ScheduledJob | null;
  onSaved(job: ScheduledJob): void;
  onCancel(): void;
  /** A failure the screen also shows as a notice. */
  onNotice(notice: EditorNotice): void;
}

export interface EditorNotice {
  title: string;
  text: string;
}

function Choice(props: { name: string; hint: string; selected: boolean; onPick(): void }) {
  return (
    <button
      type="button"
      className="task-choice"
      aria-label={props.name}
      aria-pressed={props.selected}
      onClick={props.onPick}
    >
      <strong>{props.name}</strong>
      <span>{props.hint}</span>
    </button>
  );
}

export function TaskEditor({ initial, existing, onSaved, onCancel, onNotice }: TaskEditorProps) {
  const [draft, setDraft] = useState(initial);
  const [step, setStep] = useState(0);
  const [reached, setReached] = useState(0);
  const [saving, setSaving] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const { routes, channels } = useRouteRows();
  const [mcpTools, setMcpTools] = useState<SourceTool[]>([]);
  const providers = useProvidersStore((state) => state.providers).filter((provider) => !provider.hidden);
  const patch = (change: Partial<TaskDraft>) => setDraft((current) => ({ ...current, ...change }));

  useEffect(() => {
    void listConnectedMcpTools()
      .then((tools) =>
        setMcpTools(
          tools.map(({ serverId, tool }) => ({ serverId, name: tool.name, description: tool.description, inputSchema: tool.input_schema })),
        ),
      )
      .catch(() => undefined);
  }, []);
  const sourceOptions = liveSourceOptions(mcpTools);
  const triggerProviders = useTriggerProviders();
  const chosenTrigger = findTrigger(triggerProviders, draft.connectedApp.extensionId, draft.connectedApp.providerId, draft.connectedApp.triggerId);

  const steps = stepsOf(draft);
  const current = steps[step]!;
  const last = step === steps.length - 1;
  const goTo = (index: number) => {
    setStep(index);
    setReached((value) => Math.max(value, index));
  };

  const failSave = (message: string) => {
    setProblem(message);
    onNotice({ title: "Couldn't save task", text: message });
  };

  const save = async () => {
    const found = draftProblem(draft, sourceOptions, chosenTrigger?.trigger.configSchema);
    setProblem(found);
    if (found) {
      failSave(found);
      return;
    }
    setSaving(true);
    try {
      const input = draftToInput(draft);
      const { job } = await saveScheduledTask(input, existing);
      onSaved(job);
    } catch (error) {
      failSave(errorMessage(error));
    } finally {
      setSaving(false);
    }
  };

  const chooseFolder = async () => {
    try {
      const folder = await pickWatchedFolder(draft.folderPath, draft.workspacePath);
      if (folder) patch({ folderPath: folder });
    } catch (error) {
      onNotice({ title: "Couldn't choose folder", text: errorMessage(error) });
    }
  };

  const setType = (taskType: DraftTaskType) =>
    patch({
      taskType,
      ...((taskType === 'reminder' || taskType === 'watcher') && draft.trigger === 'folder.changed' ? { trigger: 'cron' } : {}),
    });
  const pickTrigger = (trigger: DraftTrigger) => {
    const first = triggerProviders[0];
    const chooseFirst = trigger === 'extension.trigger' && !draft.connectedApp.providerId && first;
    patch({ trigger, ...(chooseFirst ? { connectedApp: pickConnectedApp(draft.connectedApp, first) } : {}) });
  };
  const extras = draft.destinations.filter((entry) => entry.kind !== 'in_app');
  const setExtras = (next: TaskDraft['destinations']) => patch({ destinations: [{ kind: 'in_app' }, ...next] });
  const hasDesktop = extras.some((entry) => entry.kind === 'desktop_notification');
  const preview = describeCronExpression(draft.cronExpression);
  const saveHint =
    draft.taskType === 'extension' && !extensionActionComplete(draft)
      ? 'Choose an extension action'
      : draft.trigger === 'extension.trigger' && !connectedAppChosen(draft)
        ? 'Choose a connected app event'
        : draft.trigger === 'folder.changed' && !draft.folderPath.trim()
          ? 'Choose a folder first'
          : draftNeedsModel(draft) && !(draft.providerId && draft.model.trim())
            ? 'Choose the provider and model first'
            : null;

  return (
    <section className="task-editor" role="dialog" aria-label={existing ? 'Edit task' : 'New task'}>
      <ol className="task-editor__steps">
        {steps.map((entry, index) => (
          <li key={entry.id}>
            <button type="button" disabled={index > reached} aria-current={index === step} onClick={() => goTo(index)}>
              {entry.name}
            </button>
          </li>
        ))}
      </ol>
      <h2>{current.title}</h2>
      <p className="task-editor__hint">{current.hint}</p>

      {current.id === 'what' && (
        <div className="task-editor__what">
          <label>
            Name
            <input name="task-name" aria-label="Task name" value={draft.label} onChange={(event) => patch({ label: event.target.value })} />
          </label>
          <div className="task-editor__choices" role="group" aria-label="Task type">
            {(draft.taskType === 'extension' ? [...TASK_TYPES, EXTENSION_TYPE] : TASK_TYPES).map((type) => (
              <Choice key={type.id} {...type} selected={draft.taskType === type.id} onPick={() => setType(type.id)} />
            ))}
          </div>
          {draft.taskType === 'extension' && draft.extensionAction && (
            <p className="task-editor__extension-action">
              {draft.extensionAction.commandTitle || draft.label || 'Saved action'}
              {draft.extensionAction.extensionName && ` · ${draft.extensionAction.extensionName}`}
            </p>
          )}
          {draft.taskType === 'prompt' && (
            <label>
              Prompt
              <textarea name="task-prompt" aria-label="Prompt" value={draft.prompt} onChange={(event) => patch({ prompt: event.target.value })} />
            </label>
          )}
          {draft.taskType === 'reminder' && (
            <>
              <div className="task-editor__choices" role="group" aria-label="Reminder mode">
                {REMINDER_MODES.map((mode) => (
                  <Choice key={mode.id} {...mode} selected={draft.reminderMode === mode.id} onPick={() => patch({ reminderMode: mode.id })} />
                ))}
              </div>
              <label>
                Message
                <input name="task-message" aria-label="Reminder message" value={draft.message} onChange={(event) => patch({ message: event.target.value })} />
              </label>
              <label>
                Details
                <textarea name="task-details" aria-label="Reminder details" value={draft.details} onChange={(event) => patch({ details: event.target.value })} />
              </label>
              {draft.reminderMode === 'agent' && (
                <label>
                  Instructions for the model
                  <textarea name="task-agent-instructions" aria-label="Agent instructions" value={draft.agentInstructions} onChange={(event) => patch({ agentInstructions: event.target.value })} />
                </label>
              )}
            </>
          )}
          {usesSource(draft) && <LiveSourcePicker draft={draft} options={sourceOptions} patch={patch} />}
          {draftNeedsModel(draft) &&
            (providers.length ? (
              <div className="task-editor__model">
                <label>
                  Provider
                  <select name="task-provider" aria-label="Provider" value={draft.providerId} onChange={(event) => patch({ providerId: event.target.value })}>
                    <option value="">Choose a provider</option>
                    {providers.map((provider) => (
                      <option key={provider.id} value={provider.id}>
                        {provider.name}
                      </option>
                    ))}
                  </select>
                </label>
                <label>
                  Model
                  <input name="task-model" aria-label="Model" value={draft.model} onChange={(event) => patch({ model: event.target.value })} />
                </label>
              </div>
            ) : (
              <p>Connect a provider in Settings before saving this task.</p>
            ))}
          {draftNeedsModel(draft) && (
            <details className="task-editor__advanced">
              <summary>Advanced Options</summary>
              <label>
                Workspace (optional)
                <input name="task-workspace" aria-label="Workspace" value={draft.workspacePath} onChange={(event) => patch({ workspacePath: event.target.value })} />
              </label>
              {draft.taskType !== 'watcher' && draft.reminderMode !== 'source' && (
                <fieldset>
                  <legend>Permissions</legend>
                  {(['Shell', 'Web', 'Search'] as const).map((name) => {
                    const key = name === 'Shell' ? 'allowShellAccess' : name === 'Web' ? 'allowWebAccess' : 'allowWebSearch';
                    return (
                      <label key={name}>
                        <input type="checkbox" checked={draft[key]} onChange={(event) => patch({ [key]: event.target.checked })} />
                        {name}
                      </label>
                    );
                  })}
                </fieldset>
              )}
              <fieldset>
                <legend>Privacy</legend>
                <label>
                  <input
                    type="checkbox"
                    checked={draft.dataProtectionEnabled}
                    onChange={(event) => patch({ dataProtectionEnabled: event.target.checked })}
                  />
                  Data Protection
                </label>
              </fieldset>
            </details>
          )}
        </div>
      )}

      {current.id === 'when' && (
        <div className="task-editor__when">
          <div className="task-editor__choices" role="group" aria-label="Trigger">
            {TRIGGERS.filter(
              (trigger) =>
                (trigger.id !== 'folder.changed' || draft.taskType === 'prompt' || draft.taskType === 'extension') &&
                (trigger.id !== 'extension.trigger' || triggerProviders.length > 0),
            ).map((trigger) => (
              <Choice key={trigger.id} {...trigger} selected={draft.trigger === trigger.id} onPick={() => pickTrigger(trigger.id)} />
            ))}
          </div>
          {draft.trigger === 'manual' && <p>This task runs only when you start it.</p>}
          {draft.trigger === 'cron' && (
            <>
              <div className="task-editor__choices" role="group" aria-label="Schedule">
                {SCHEDULE_PRESETS.map((preset) => (
                  <Choice
                    key={preset.expression}
                    name={preset.label}
                    hint={preset.hint}
                    selected={draft.cronExpression === preset.expression}
                    onPick={() => patch({ cronExpression: preset.expression })}
                  />
                ))}
              </div>
              <label>
                Custom
                <input name="task-schedule" aria-label="Schedule expression" value={draft.cronExpression} onChange={(event) => patch({ cronExpression: event.target.value })} />
              </label>
              <p className="task-editor__preview">{preview ?? 'Enter a full schedule to preview it.'}</p>
              <p>Uses your local timezone ({localTimeZone()}).</p>
            </>
          )}
          {draft.trigger === 'once' && (
            <label>
              Date and time
              <input type="datetime-local" name="task-run-at" aria-label="Run at" value={draft.runAtLocal} onChange={(event) => patch({ runAtLocal: event.target.value })} />
            </label>
          )}
          {draft.trigger === 'extension.trigger' && (
            <ConnectedAppFields value={draft.connectedApp} providers={triggerProviders} onChange={(connectedApp) => patch({ connectedApp })} />
          )}
          {draft.trigger === 'folder.changed' && (
            <FolderTriggerFields prefix="task" value={draft} onChange={patch} onChooseFolder={() => void chooseFolder()} />
          )}
        </div>
      )}

      {current.id === 'review' && (
        <div className="task-editor__review">
          <p>{draft.extensionAction?.commandTitle || draft.label}</p>
          {draft.extensionAction?.extensionName && <p>Handled by {draft.extensionAction.extensionName}.</p>}
        </div>
      )}

      {current.id === 'deliver' && (
        <div className="task-editor__deliver">
          <ul aria-label="Destinations">
            <li>Saved to Inbox</li>
            {extras.map((entry, index) => (
              <li key={index}>
                {entry.kind === 'channel' ? (
                  <select
                    name="task-route" aria-label="Remote route"
                    value={String(entry.config?.presetId ?? '')}
                    onChange={(event) =>
                      setExtras(extras.map((other, at) => (at === index ? newRouteDestination(event.target.value) : other)))
                    }
                  >
                    <option value="">Pick a route</option>
                    {routes.map((route) => (
                      <option key={route.id} value={route.id}>
                        {describeDestination({ kind: 'channel', config: { presetId: route.id } }, { routes, channels })}
                      </option>
                    ))}
                  </select>
                ) : entry.kind === 'mcp_tool' ? (
                  <McpDestinationEditor
                    destination={entry}
                    tools={mcpTools}
                    onChange={(changed) => setExtras(extras.map((other, at) => (at === index ? changed : other)))}
                  />
                ) : (
                  <>
                    {describeDestination({ kind: entry.kind, config: entry.config ?? {} }, { routes, channels })}
                    {entry.kind === 'desktop_notification' && <DesktopAlertAccess />}
                  </>
                )}
                <button type="button" onClick={() => setExtras(extras.filter((_, at) => at !== index))}>
                  Remove
                </button>
              </li>
            ))}
          </ul>
          {!hasDesktop && (
            <button type="button" onClick={() => setExtras([...extras, { kind: 'desktop_notification' }])}>
              Add desktop alert
            </button>
          )}
          <button type="button" onClick={() => setExtras([...extras, newRouteDestination(routes[0]?.id ?? '')])}>
            Add chat app
          </button>
          {mcpTools.length > 0 && (
            <button type="button" onClick={() => setExtras([...extras, newMcpDestination(mcpTools[0]!.serverId, mcpTools[0]!.name)])}>
              Add connected app
            </button>
          )}
        </div>
      )}

      {problem && (
        <p className="task-editor__problem" role="alert">
          {problem}
        </p>
      )}
      <div className="task-editor__buttons">
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        {step > 0 && (
          <button type="button" onClick={() => setStep(step - 1)}>
            Back
          </button>
        )}
        {last ? (
          <button type="button" disabled={saving || saveHint !== null} title={saveHint ?? undefined} onClick={() => void save()}>
            {saving ? 'Saving…' : existing ? 'Update' : 'Save'}
          </button>
        ) : (
          <button type="button" onClick={() => goTo(step + 1)}>
            Continue
          </button>
        )}
      </div>
    </section>
  );
}
