// One scheduled playbook run: an unattended turn in a new conversation, its reply filed as an artifact.
import {
  createScheduledJobArtifact,
  eventContextText,
  joinLines,
  type KindOutcome,
  type PlaybookPayload,
  runUnattendedTurn,
  type ScheduledJob,
  type ScheduledJobDispatch,
  type TurnServices,
} from '../tasks';
import { decideScheduledPlaybookToolPermission } from '../tools';
import { getPlaybookModelOverride, resolvePlaybookExecutionTarget } from './execution-target';
import {
  buildPlaybookRestrictedRunRequest,
  buildPlaybookRunRequest,
  buildScheduledPlaybookUnattendedPrompt,
  validatePlaybookInputs,
} from './playbook-prompts';
import { resolvePlaybookReference, touchPlaybookUsage } from './playbook-records';
import { isBuiltInPlaybookId, type Playbook } from './playbook-types';
import { runKindLabel } from './playbook-schedules';

export const UNRESOLVED_TEXT = 'The scheduled playbook could not be resolved.';
export const NO_TARGET_TEXT = 'No provider or model is configured for this scheduled playbook.';
export const PLAYBOOK_MODEL_GONE_TEXT = 'The scheduled run failed because its Playbook model is no longer available.';

function requestOf(playbook: Playbook, payload: PlaybookPayload, label: string) {
  const validated = validatePlaybookInputs(playbook.manifest.inputs, payload.inputValues, { allowMissing: true });
  if (payload.runKind === 'dry_run') {
    const request = buildPlaybookRestrictedRunRequest(playbook, validated);
    return { prompt: request.prompt, storedText: `${request.displayText}\nSchedule: ${label}` };
  }
  const request = buildPlaybookRunRequest(playbook, validated, { allowMissing: true });
  return {
    prompt: buildScheduledPlaybookUnattendedPrompt(request.prompt),
    storedText: `${request.displayText}\nMode: Unattended Run\nSchedule: ${label}`,
  };
}

export async function runScheduledPlaybook(
  services: TurnServices,
  job: ScheduledJob,
  dispatch: ScheduledJobDispatch,
  payload: PlaybookPayload,
): Promise<KindOutcome> {
  const playbook = payload.playbookId ? await resolvePlaybookReference(payload.playbookId, payload.workspacePath) : null;
  if (!playbook) throw new Error(UNRESOLVED_TEXT);
  const target = resolvePlaybookExecutionTarget(playbook, payload.providerId, payload.model);
  if (!target) throw new Error(NO_TARGET_TEXT);
  const request = requestOf(playbook, payload, job.label);
  const dryRun = payload.runKind === 'dry_run';
  const turn = await runUnattendedTurn(services, {
    taskId: job.id,
    title: `Scheduled: ${playbook.name}`,
    workspacePath: payload.workspacePath ?? playbook.workspace_path,
    providerId: target.providerId,
    model: target.model,
    prompt: joinLines([eventContextText(job.label, dispatch.trigger_event_json), request.prompt]),
    storedText: request.storedText,
    allowShellAccess: !dryRun,
    allowWebAccess: true,
    allowWebSearch: true,
    permission: (call) => decideScheduledPlaybookToolPermission(payload.runKind, call),
    dataProtection: playbook.data_protection_enabled,
    protectToolOutputs: playbook.data_protection_tool_outputs_enabled,
    memoryOwners: [{ ownerType: 'playbook', ownerId: playbook.id }],
    ...(getPlaybookModelOverride(playbook) ? { providerGoneText: PLAYBOOK_MODEL_GONE_TEXT } : {}),
  });
  if (!isBuiltInPlaybookId(playbook.id)) await touchPlaybookUsage(playbook.id, payload.runKind);
  const artifact = createScheduledJobArtifact({
    title: `${runKindLabel(payload.runKind)} · ${playbook.name}`,
    body: turn.answer,
    conversationId: turn.conversationId,
    conversationTitle: turn.conversationTitle,
    providerId: turn.providerId,
    model: turn.model,
    jobLabel: job.label,
    scheduledFor: dispatch.scheduled_for,
  });
  return { artifact, state: job.state, refreshPlaybooks: true };
}
