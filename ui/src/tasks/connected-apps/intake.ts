// The intake of one reported event: shape, target, schema, dedupe and hourly limit, then a dispatch.
import { getAppDb } from '../../data/app-db';
import { createScheduledJobDispatch, emitScheduledJobDispatchReady } from '../dispatches';
import { getScheduledJob } from '../task-records';
import {
  DEFAULT_MAX_RUNS_PER_HOUR,
  findTrigger,
  schemaError,
  countRecentExtensionTriggerRuns,
  getExtensionTriggerSubscription,
  hasExtensionTriggerDedupeKey,
  pruneExpiredExtensionTriggerDedupeKeys,
  recordExtensionTriggerCheck,
  rememberExtensionTriggerDedupeKey,
  setExtensionTriggerLastEvent,
  MAX_EVENT_BYTES,
  readTriggerEvent,
  type TriggerProvider,
} from '../../triggers';

export type IntakeCode = 'schema_invalid' | 'subscription_disabled' | 'permission_missing' | 'rate_limited';
export type IntakeResult =
  | { accepted: true; runId: string }
  | { accepted: true; deduped: true }
  | { accepted: false; code: IntakeCode; message: string };

export const UNUSABLE_DATA_TEXT = 'This trigger sent data Vesk could not use.';
const reject = (code: IntakeCode, message: string): IntakeResult => ({ accepted: false, code, message });

/** `now`, or just after the task's latest run slot when that is not earlier: a task has one run per slot. */
async function freeSlot(jobId: string, now: Date): Promise<string> {
  const db = await getAppDb();
  const [row] = await db.select<{ latest: string | null }>(
    'SELECT MAX(scheduled_for) AS latest FROM scheduled_job_dispatches WHERE job_id = $1 AND scheduled_for >= $2',
    [jobId, now.toISOString()],
  );
  return row?.latest ? new Date(Date.parse(row.latest) + 1).toISOString() : now.toISOString();
}

function byteLength(value: unknown): number {
  return new TextEncoder().encode(JSON.stringify(value) ?? '').length;
}

export async function emitExtensionTriggerEvent(
  providers: readonly TriggerProvider[],
  extensionId: string,
  raw: unknown,
  now = new Date(),
): Promise<IntakeResult> {
  const event = readTriggerEvent(raw);
  if (!event) return reject('schema_invalid', 'The trigger event is missing required fields.');
  if (byteLength(raw) > MAX_EVENT_BYTES) return reject('schema_invalid', 'The trigger event is too large.');

  const subscription = await getExtensionTriggerSubscription(event.subscriptionId);
  if (
    !subscription ||
    subscription.extensionId !== extensionId ||
    subscription.providerId !== event.providerId ||
    subscription.triggerId !== event.triggerId
  ) {
    return reject('subscription_disabled', 'This trigger is not connected to an enabled task.');
  }
  if (!subscription.enabled) return reject('subscription_disabled', 'This trigger is paused.');
  const task = await getScheduledJob(subscription.taskId);
  if (!task || !task.enabled || task.trigger.kind !== 'extension.trigger') {
    return reject('subscription_disabled', 'This task is paused or unavailable.');
  }
  const found = findTrigger(providers, extensionId, event.providerId, event.triggerId);
  if (!found) return reject('permission_missing', 'This trigger source needs review.');

  const mismatch = schemaError(event.data, found.trigger.eventSchema);
  if (mismatch !== null) {
    await recordExtensionTriggerCheck(subscription.id, {
      health: { status: 'failing', checkedAt: now.toISOString(), message: UNUSABLE_DATA_TEXT },
      checkedAt: subscription.lastCheckedAt ?? now.toISOString(),
    });
    return reject('schema_invalid', mismatch || 'The trigger event did not match its schema.');
  }

  await pruneExpiredExtensionTriggerDedupeKeys(now).catch(() => undefined);
  if (await hasExtensionTriggerDedupeKey(subscription.id, event.dedupeKey)) return { accepted: true, deduped: true };
  const ownLimit = task.policy.maxRunsPerHour;
  const limit =
    typeof ownLimit === 'number' && ownLimit >= 0
      ? ownLimit
      : (found.trigger.defaultPolicy?.maxRunsPerHour ?? DEFAULT_MAX_RUNS_PER_HOUR);
  if ((await countRecentExtensionTriggerRuns(task.id, now)) >= limit) {
    return reject('rate_limited', 'This trigger is running too often. Vesk will try again later.');
  }
  const receivedAt = event.receivedAt ? new Date(event.receivedAt) : now;
  if (!(await rememberExtensionTriggerDedupeKey(subscription.id, event.dedupeKey, receivedAt))) {
    return { accepted: true, deduped: true };
  }

  const { providerId, triggerId, subscriptionId, dedupeKey: _key, receivedAt: _received, ...externalEvent } = event;
  const dispatch = await createScheduledJobDispatch({
    jobId: task.id,
    label: task.label,
    jobKind: task.job_kind,
    resourceKind: task.resource_kind,
    resourceId: task.resource_id,
    payload: task.payload,
    originKind: 'extension.trigger',
    triggerKind: 'extension.trigger',
    triggerEvent: {
      kind: 'extension.trigger',
      providerId,
      providerName: found.provider.name,
      triggerId,
      triggerName: found.trigger.name,
      subscriptionId,
      externalEvent,
      triggeredAt: now.toISOString(),
    },
    summary: event.summary ?? event.title,
    scheduledFor: await freeSlot(task.id, now),
  });
  await setExtensionTriggerLastEvent(subscription.id, event.occurredAt);
  await emitScheduledJobDispatchReady(dispatch.id).catch(() => undefined);
  return { accepted: true, runId: dispatch.id };
}
