import { type ReactNode, useEffect, useMemo, useState } from 'react';
import {
  agentKnowledgeProviders,
  agentScopes,
  BUILTIN_WORKING_STYLES,
  chosenScopes,
  type KnowledgeChoice,
  loadKnowledgeChoices,
  readKnowledgeGrants,
  replaceAgentGrants,
} from '../agent';
import { errorMessage } from '../lib/backend';
import { pickFolder } from '../lib/folder-dialog';
import { ModelPicker } from '../models/lists/ModelPicker';
import { useProvidersStore } from '../models/providers';
import {
  AGENT_STEPS,
  type AgentDraft,
  type AgentDraftContext,
  type AgentStep,
  chooseReachability,
  chooseRoute,
  chooseRuntime,
  containerProblem,
  draftReady,
  networkChoiceProblem,
  setNetworkMode,
  setSearchLens,
  setShellAccess,
  stepReady,
  webAccessLock,
} from './agent-draft';
import { Choice, Field, Switch } from './agent-dialog-controls';
import { APPROVAL_CHOICES, NETWORK_CHOICES, STEP_TEXT } from './agent-dialog-texts';
import { saveAgentDraft } from './agent-save';
import { KnowledgeSources } from './KnowledgeSources';
import type { CreateBotInput } from './agents-store';
import { platformLabel } from './agent-status';
import { useChannelsStore } from './channels/channels-store';
import { ROUTE_PLATFORM_IDS } from './channels/platforms';
import { routeReachHint } from './channels/route-rules';
import { routeSendersLine } from './channels/sender-group-picker';
import { useSenderGroupsStore } from './channels/sender-groups-store';
import { RouteWizard } from './channels/RouteWizard';
import { type BotRecord, CONTAINER_RUNTIME_ID, HOST_RUNTIME_ID } from './bot-types';
import { CONTAINER_ADD_ONS, describeContainerImage } from './container-setup';
import {
  type ContainerRuntimeStatus,
  containerRuntimeName,
  containerRuntimeNote,
  detectContainerRuntime,
  vuvavizProblem,
} from './container-runtime';
import {
  type ManagedServiceState,
  VUVAVIZ_SERVICE_ID,
  dataProtectionProblem,
  readDataProtectionService,
  readManagedService,
} from '../models/managed-services/service-state';
import { onDataProtectionServiceChanged } from '../data-protection';

export interface AgentDialogProps {
  initial: AgentDraft;
  /** The agent being edited; null for a new one. */
  editing: BotRecord | null;
  /** Shown above the steps (a copy, a folder to pick again). */
  notice?: string | null;
  onSaved: (record: BotRecord, name: string) => void;
  /** Before the save starts, with what is saved. */
  onSaving?: (input: CreateBotInput) => void;
  onFailed?: () => void;
  onCancel: () => void;
}

/** The step-by-step creation and settings dialog of an agent. */
export function AgentDialog(props: AgentDialogProps) {
  const { initial, editing, notice, onSaved, onCancel } = props;
  const [draft, setDraft] = useState(initial);
  const [stepIndex, setStepIndex] = useState(0);
  const [runtime, setRuntime] = useState<ContainerRuntimeStatus | null>(null);
  const [vuvaviz, setVuvaviz] = useState<ManagedServiceState | null>(null);
  const [dataProtection, setDataProtection] = useState<ManagedServiceState | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const providers = useProvidersStore((state) => state.providers);
  const routes = useChannelsStore((state) => state.routes);
  const connections = useChannelsStore((state) => state.connections);
  const senderGroups = useSenderGroupsStore((state) => state.groups);
  const [addingRoute, setAddingRoute] = useState(false);
  const [knowledge, setKnowledge] = useState<KnowledgeChoice[]>([]);

  useEffect(() => {
    void useProvidersStore.getState().loadProviders().catch(() => undefined);
    const channels = useChannelsStore.getState();
    void Promise.all([
      channels.loadChannels(),
      channels.loadChannelPresets(),
      useSenderGroupsStore.getState().loadSenderGroups(),
    ]).catch(() => undefined);
    void detectContainerRuntime().then(setRuntime);
    void readManagedService(VUVAVIZ_SERVICE_ID).then(setVuvaviz, () => setVuvaviz(null));
    void readDataProtectionService().then(setDataProtection, () => setDataProtection(null));
  }, []);

  // An install elsewhere unlocks the switches of an open dialog.
  useEffect(
    () =>
      onDataProtectionServiceChanged(
        () => void readDataProtectionService().then(setDataProtection, () => setDataProtection(null)),
      ),
    [],
  );

  const editingId = editing?.id ?? null;
  useEffect(() => {
    void readKnowledgeGrants()
      .catch(() => [])
      .then((grants) =>
        loadKnowledgeChoices(agentKnowledgeProviders(), editingId, editingId ? agentScopes(grants, editingId) : []),
      )
      .then(setKnowledge);
  }, [editingId]);

  const context: AgentDraftContext = useMemo(
    () => ({
      containerRuntimeAvailable: runtime?.available === true,
      vuvavizProblem: vuvavizProblem(runtime?.available === true, vuvaviz),
      keepsVuvaviz: editing?.container_network_mode === 'proxy_enforced',
    }),
    [runtime, vuvaviz, editing],
  );
  const step = AGENT_STEPS[stepIndex] ?? 'summary';
  const last = stepIndex === AGENT_STEPS.length - 1;
  const ready = stepReady(draft, step, context);
  const container = draft.runtime === CONTAINER_RUNTIME_ID;
  const update = (patch: Partial<AgentDraft>) => setDraft((current) => ({ ...current, ...patch }));
  // An agent that answers messages needs a provider: the only one is chosen when the step opens.
  const onlyProviderId = providers.length === 1 ? providers[0]!.id : null;
  const needsProvider = draft.reachability !== 'local';
  useEffect(() => {
    if (step !== 'model' || !needsProvider || onlyProviderId === null) return;
    setDraft((current) => (current.providerId === '' ? { ...current, providerId: onlyProviderId } : current));
  }, [step, needsProvider, onlyProviderId]);
  const protectionProblem = dataProtectionProblem(dataProtection);

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      const saved = await saveAgentDraft(draft, editing, props.onSaving);
      await replaceAgentGrants(saved.record.id, chosenScopes(knowledge));
      onSaved(saved.record, saved.name);
    } catch (failure) {
      props.onFailed?.();
      setError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  };

  const packagesText = (list: string[]) => list.join(', ');
  const readList = (text: string) => text.split(/[\s,]+/).filter(Boolean);

  const routeChoices = routes.filter((route) => ROUTE_PLATFORM_IDS.has(route.platform));

  const body: Record<AgentStep, () => ReactNode> = {
    reachability: () => (
      <div className="agent-choices">
        <Choice
          label="Local only"
          hint="Only available in this app on this device."
          selected={draft.reachability === 'local'}
          onChoose={() => setDraft(chooseReachability(draft, 'local', editing === null))}
        />
        <Choice
          label="Vesk Tarn Go"
          hint="Available from paired phones after Vesk Tarn Go is enabled."
          selected={draft.reachability === 'phones'}
          onChoose={() => setDraft(chooseReachability(draft, 'phones', editing === null))}
        />
        {draft.routeBinding &&
          !routes.some((route) => route.id === draft.routeBinding?.channel_preset_id) && (
            <Choice
              label={platformLabel(draft.routeBinding.platform)}
              hint={`${platformLabel(draft.routeBinding.platform)} messages sent to ${draft.routeBinding.chat_id} will reach this agent.`}
              selected={draft.reachability === 'route'}
              onChoose={() => setDraft(chooseReachability(draft, 'route', editing === null))}
            />
          )}
        {routeChoices.map((route) => (
          <Choice
            key={route.id}
            label={route.name}
            hint={routeReachHint(route, connections)}
            detail={routeSendersLine(route, senderGroups)}
            selected={
              draft.reachability === 'route' && draft.routeBinding?.channel_preset_id === route.id
            }
            onChoose={() => setDraft(chooseRoute(draft, route))}
          />
        ))}
        <Choice
          label="New Remote Route"
          hint="Create a reusable route for Discord, Telegram, or WhatsApp."
          selected={false}
          onChoose={() => setAddingRoute(true)}
        />
      </div>
    ),
    model: () => (
      <>
        {draft.reachability === 'local' && (
          <p className="agent-field__hint">Optional for local agents. Choose one now or later in chat.</p>
        )}
        {providers.length === 0 ? (
          <p className="agent-dialog__empty">
            <strong>No models available</strong>{' '}
            {draft.reachability === 'local'
              ? 'You can keep going and choose one later, or add a provider in Settings.'
              : 'Add a model provider in Settings to continue.'}
          </p>
        ) : (
          <>
            <Field label="Provider">
              <select
                name="agent-provider"
                value={draft.providerId}
                onChange={(event) => update({ providerId: event.target.value })}
              >
                <option value="">None</option>
                {providers.map((candidate) => (
                  <option key={candidate.id} value={candidate.id}>
                    {candidate.name}
                  </option>
                ))}
              </select>
            </Field>
            <fieldset className="agent-fieldset agent-model">
              <legend>Model</legend>
              <ModelPicker
                value={draft.providerId && draft.model ? { providerId: draft.providerId, model: draft.model } : null}
                onChange={(choice) => update({ providerId: choice?.providerId ?? draft.providerId, model: choice?.model ?? '' })}
                allowClear
                {...(draft.providerId ? { providerIds: [draft.providerId] } : {})}
              />
            </fieldset>
          </>
        )}
      </>
    ),
    environment: () => (
      <>
        <div className="agent-choices">
          <Choice
            label="Private workspace"
            hint="Vesk Tarn creates a temporary dedicated folder for this agent's work."
            selected={draft.workspaceMode === 'managed'}
            onChoose={() => update({ workspaceMode: 'managed' })}
          />
          <Choice
            label="Existing project"
            hint="Choose a folder so this agent can work directly with those files."
            selected={draft.workspaceMode === 'custom'}
            onChoose={() => update({ workspaceMode: 'custom' })}
          />
        </div>
        {draft.workspaceMode === 'custom' && (
          <Field label="Project folder">
            <span className="agent-folder">
              <input
                name="agent-workspace"
                value={draft.workspacePath}
                onChange={(event) => update({ workspacePath: event.target.value })}
              />
              <button
                type="button"
                onClick={() => void pickFolder('Choose a project folder').then((path) => path && update({ workspacePath: path }))}
              >
                Browse…
              </button>
            </span>
          </Field>
        )}
        <fieldset className="agent-fieldset">
          <legend>Extra folder access</legend>
          <p className="agent-field__hint">Add folders outside the workspace only when this agent needs them.</p>
          {draft.directoryAccess.map((entry, index) => (
            <div key={entry.path} className="agent-grant">
              <span>{entry.path}</span>
              <select
                aria-label={`Access to ${entry.path}`}
                value={entry.access}
                onChange={(event) =>
                  update({
                    directoryAccess: draft.directoryAccess.map((other, at) =>
                      at === index ? { ...other, access: event.target.value as typeof entry.access } : other,
                    ),
                  })
                }
              >
                <option value="read_only">Read only</option>
                <option value="read_write">Read and write</option>
              </select>
              <button
                type="button"
                onClick={() => update({ directoryAccess: draft.directoryAccess.filter((_, at) => at !== index) })}
              >
                Remove
              </button>
            </div>
          ))}
          <button
            type="button"
            onClick={() =>
              void pickFolder('Add folder access').then(
                (path) =>
                  path &&
                  !draft.directoryAccess.some((entry) => entry.path === path) &&
                  update({ directoryAccess: [...draft.directoryAccess, { path, access: 'read_only' }] }),
              )
            }
          >
            Add folder
          </button>
        </fieldset>
        <KnowledgeSources choices={knowledge} onChange={setKnowledge} />
        <div className="agent-choices">
          <Choice
            label="Host"
            hint="Run on this device using the selected workspace."
            selected={!container}
            onChoose={() => setDraft(chooseRuntime(draft, HOST_RUNTIME_ID))}
          />
          {(runtime === null || runtime.available || container) && (
            <Choice
              label={containerRuntimeName(runtime?.provider)}
              hint={containerRuntimeNote(runtime)}
              selected={container}
              disabled={!runtime?.available}
              onChoose={() => setDraft(chooseRuntime(draft, CONTAINER_RUNTIME_ID))}
            />
          )}
        </div>
        {!runtime?.available && runtime && <p className="agent-field__hint">{containerRuntimeNote(runtime)}</p>}
        {container && (
          <fieldset className="agent-fieldset">
            <legend>Container</legend>
            <div className="agent-choices">
              {NETWORK_CHOICES.map((choice) => {
                const problem = networkChoiceProblem(draft, choice.value, context);
                return (
                  <Choice
                    key={choice.value}
                    label={choice.label}
                    hint={problem ?? choice.hint}
                    selected={draft.networkMode === choice.value}
                    disabled={problem !== null}
                    onChoose={() => setDraft(setNetworkMode(draft, choice.value))}
                  />
                );
              })}
            </div>
            <div className="agent-choices">
              <Choice
                label="Vesk Tarn image"
                hint={describeContainerImage(null, { apt_packages: draft.aptPackages, python_packages: draft.pythonPackages })}
                selected={draft.imageMode === 'managed'}
                onChoose={() => update({ imageMode: 'managed' })}
              />
              <Choice
                label="Custom image"
                hint="The image must contain sh and sleep, which the sandbox uses to start and run commands."
                selected={draft.imageMode === 'custom'}
                onChoose={() => update({ imageMode: 'custom' })}
              />
            </div>
            {draft.imageMode === 'custom' ? (
              <Field label="Image" hint="The image must contain sh and sleep, which the sandbox uses to start and run commands.">
                <input name="agent-image" value={draft.customImage} onChange={(event) => update({ customImage: event.target.value })} />
              </Field>
            ) : (
              <>
                <p className="agent-field__hint">
                  The image always has curl, git, Python, Node.js, ripgrep, jq and build tools.
                </p>
                <div className="agent-addons">
                  {CONTAINER_ADD_ONS.map((addOn) => {
                    const key = addOn.kind === 'apt' ? 'aptPackages' : 'pythonPackages';
                    const list = draft[key];
                    return (
                      <label key={addOn.name} className="agent-switch">
                        <input
                          type="checkbox"
                          checked={list.includes(addOn.name)}
                          onChange={(event) =>
                            update({
                              [key]: event.target.checked
                                ? [...list, addOn.name]
                                : list.filter((name) => name !== addOn.name),
                            })
                          }
                        />
                        <span>{addOn.label}</span>
                      </label>
                    );
                  })}
                </div>
                <Field label="System packages">
                  <input name="agent-apt-packages" defaultValue={packagesText(draft.aptPackages)} onBlur={(event) => update({ aptPackages: readList(event.target.value) })} />
                </Field>
                <Field label="Python packages">
                  <input name="agent-python-packages" defaultValue={packagesText(draft.pythonPackages)} onBlur={(event) => update({ pythonPackages: readList(event.target.value) })} />
                </Field>
                <Switch name="agent-rebuild" label="Install tools from scratch" hint="" checked={draft.rebuild} onChange={(on) => update({ rebuild: on })} />
              </>
            )}
            <Field label="CPU limit (cores)">
              <input name="agent-cpu" value={draft.cpuLimit} placeholder="Automatic" onChange={(event) => update({ cpuLimit: event.target.value })} />
            </Field>
            <Field label="Memory limit (MB)">
              <input name="agent-memory" value={draft.memoryLimit} placeholder="Automatic" onChange={(event) => update({ memoryLimit: event.target.value })} />
            </Field>
            {containerProblem(draft, context) && (
              <p className="agent-dialog__problem" role="alert">
                {containerProblem(draft, context)}
              </p>
            )}
          </fieldset>
        )}
        <Switch
          name="agent-terminal"
          label="Terminal"
          hint={container ? 'Run commands in the container.' : 'Run commands on this device.'}
          checked={draft.shellAccess}
          onChange={(on) => setDraft(setShellAccess(draft, on))}
        />
        <Switch
          name="agent-web"
          label="Web access"
          hint="Browse the public web."
          checked={draft.webAccess}
          lock={webAccessLock(draft)}
          onChange={(on) => update({ webAccess: on })}
        />
        <Switch
          name="agent-search-lens"
          label="Zezaro Zavi"
          hint="Show visual previews for web results."
          checked={draft.searchLens}
          onChange={(on) => setDraft(setSearchLens(draft, on))}
        />
        <fieldset className="agent-fieldset">
          <legend>Data Protection</legend>
          <p className="agent-field__hint">
            {protectionProblem ?? 'Choose what gets filtered before model requests.'}
          </p>
          {/* Switched on elsewhere, a filter can still be switched off here. */}
          <Switch
            name="agent-data-protection"
            label="User input"
            hint=""
            checked={draft.dataProtection}
            disabled={protectionProblem !== null && !draft.dataProtection}
            onChange={(on) => update({ dataProtection: on })}
          />
          <Switch
            name="agent-data-protection-tools"
            label="Tools output"
            hint=""
            checked={draft.dataProtectionToolOutputs}
            disabled={protectionProblem !== null && !draft.dataProtectionToolOutputs}
            onChange={(on) => update({ dataProtectionToolOutputs: on })}
          />
        </fieldset>
      </>
    ),
    identity: () => (
      <>
        <Field label="Name">
          <input name="agent-name" value={draft.name} onChange={(event) => update({ name: event.target.value })} />
        </Field>
        <Field label="Instructions (optional)">
          <textarea name="agent-instructions" value={draft.instructions} onChange={(event) => update({ instructions: event.target.value })} />
        </Field>
        <Field label="Working style">
          <select name="agent-working-style" value={draft.workingStyle} onChange={(event) => update({ workingStyle: event.target.value })}>
            <option value="default">Default</option>
            {BUILTIN_WORKING_STYLES.map((style) => (
              <option key={style.id} value={style.id}>
                {style.label}
              </option>
            ))}
          </select>
        </Field>
        <div className="agent-choices">
          {APPROVAL_CHOICES.map((choice) => (
            <Choice
              key={choice.value}
              label={choice.label}
              hint={choice.hint}
              selected={draft.approvalMode === choice.value}
              onChoose={() => update({ approvalMode: choice.value })}
            />
          ))}
        </div>
      </>
    ),
    summary: () => (
      <dl className="agent-summary">
        <dt>Name</dt>
        <dd>{draft.name.trim()}</dd>
        <dt>Reachability</dt>
        <dd>
          {draft.reachability === 'phones'
            ? 'Vesk Tarn Go'
            : draft.reachability === 'route' && draft.routeBinding
              ? platformLabel(draft.routeBinding.platform)
              : 'Local only'}
        </dd>
        <dt>Model</dt>
        <dd>{draft.model || 'Choose later in chat'}</dd>
        <dt>Workspace</dt>
        <dd>{draft.workspaceMode === 'custom' ? draft.workspacePath : 'Private workspace'}</dd>
        <dt>Runs on</dt>
        <dd>{container ? containerRuntimeName(runtime?.provider) : 'Host'}</dd>
        <dt>Independence</dt>
        <dd>{APPROVAL_CHOICES.find((choice) => choice.value === draft.approvalMode)?.label}</dd>
      </dl>
    ),
  };

  return (
    <div className="agent-dialog" role="dialog" aria-label={editing ? 'Agent settings' : 'New agent'}>
      <ol className="agent-dialog__steps">
        {AGENT_STEPS.map((candidate, index) => (
          <li key={candidate} aria-current={index === stepIndex ? 'step' : undefined}>
            {STEP_TEXT[candidate].title}
          </li>
        ))}
      </ol>
      {notice && <p className="agent-dialog__notice">{notice}</p>}
      <h3>{STEP_TEXT[step].title}</h3>
      <p className="agent-field__hint">{STEP_TEXT[step].intro}</p>
      <div className="agent-dialog__body">
        {addingRoute ? (
          // A route made here is chosen at once; the dialog's own buttons give way to the wizard's.
          <RouteWizard
            onSaved={(route) => setDraft((current) => chooseRoute(current, route))}
            onClose={() => setAddingRoute(false)}
          />
        ) : (
          body[step]()
        )}
      </div>
      {error && (
        <div className="agent-dialog__problem" role="alert">
          <strong>Agent save failed</strong>
          <p>{error}</p>
        </div>
      )}
      {!addingRoute && (
        <div className="agent-dialog__actions">
          <button type="button" onClick={onCancel}>
            Cancel
          </button>
          {stepIndex > 0 && (
            <button type="button" onClick={() => setStepIndex(stepIndex - 1)}>
              Back
            </button>
          )}
          {last ? (
            <button type="button" disabled={saving || !draftReady(draft, context)} onClick={() => void save()}>
              {editing ? 'Save Changes' : 'Create Agent'}
            </button>
          ) : (
            <button type="button" disabled={!ready} onClick={() => setStepIndex(stepIndex + 1)}>
              Continue
            </button>
          )}
        </div>
      )}
    </div>
  );
}
