// One poll over the enabled polling subscriptions: ask each provider for its new events, hand them
// to the intake and move the cursor only after a clean check.
import { emitExtensionTriggerEvent, UNUSABLE_DATA_TEXT } from './intake';
import {
  listExtensionTriggerSubscriptions,
  recordExtensionTriggerCheck,
  MAX_EVENTS_PER_CHECK,
  readHealth,
  readTriggerEvent,
  type TriggerProvider,
  type TriggerSubscription,
  type TriggerHealth,
} from '../../triggers';

export const CHECK_DEADLINE_MS = 30_000;
export const CHECK_FAILED_TEXT = 'This trigger could not be checked. Vesk will try again later.';

export interface CheckRequest {
  subscription: TriggerSubscription;
  cursor: string | null;
  since: string | null;
  maxEvents: number;
  deadlineMs: number;
}

export type RunCheck = (request: CheckRequest) => Promise<unknown>;

export interface PollResult {
  checked: number;
  emitted: number;
  failed: { subscriptionId: string; message: string }[];
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

function readAnswer(answer: unknown, now: Date) {
  const raw = isObject(answer) ? answer : {};
  const reported = Array.isArray(raw.events) ? raw.events : [];
  const valid = reported.filter((event) => readTriggerEvent(event) !== null);
  const hasCursor = 'nextCursor' in raw && (raw.nextCursor === null || (typeof raw.nextCursor === 'string' && raw.nextCursor !== ''));
  return {
    events: valid.slice(0, MAX_EVENTS_PER_CHECK),
    invalid: reported.length - valid.length,
    ...(hasCursor ? { nextCursor: raw.nextCursor as string | null } : {}),
    health: readHealth(raw.health, now),
  };
}

async function pollOne(
  subscription: TriggerSubscription,
  providers: readonly TriggerProvider[],
  runCheck: RunCheck,
  now: Date,
  result: PollResult,
): Promise<void> {
  const checkedAt = now.toISOString();
  let answer: ReturnType<typeof readAnswer>;
  try {
    answer = readAnswer(
      await runCheck({
        subscription,
        cursor: subscription.cursor,
        since: subscription.lastCheckedAt,
        maxEvents: MAX_EVENTS_PER_CHECK,
        deadlineMs: CHECK_DEADLINE_MS,
      }),
      now,
    );
  } catch (error) {
    result.failed.push({ subscriptionId: subscription.id, message: error instanceof Error ? error.message : String(error) });
    await recordExtensionTriggerCheck(subscription.id, { health: { status: 'failing', checkedAt, message: CHECK_FAILED_TEXT }, checkedAt });
    return;
  }
  let problem: TriggerHealth | null = answer.invalid
    ? { status: 'failing', checkedAt, message: UNUSABLE_DATA_TEXT }
    : null;
  for (const event of answer.events) {
    const intake = await emitExtensionTriggerEvent(providers, subscription.extensionId, event, now);
    if (intake.accepted) {
      if (!('deduped' in intake)) result.emitted += 1;
      continue;
    }
    problem ??=
      intake.code === 'rate_limited'
        ? { status: 'rate_limited', checkedAt, message: intake.message }
        : { status: 'failing', checkedAt, message: intake.message || UNUSABLE_DATA_TEXT };
  }
  if (problem) {
    result.failed.push({ subscriptionId: subscription.id, message: problem.message ?? UNUSABLE_DATA_TEXT });
    await recordExtensionTriggerCheck(subscription.id, { health: problem, checkedAt });
    return;
  }
  await recordExtensionTriggerCheck(subscription.id, {
    health: answer.health ?? { status: 'ready', checkedAt },
    checkedAt,
    ...('nextCursor' in answer ? { cursor: answer.nextCursor ?? null } : {}),
  });
}

export async function pollExtensionTriggerProviders(
  providers: readonly TriggerProvider[],
  runCheck: RunCheck,
  now = new Date(),
): Promise<PollResult> {
  const result: PollResult = { checked: 0, emitted: 0, failed: [] };
  const subscriptions = await listExtensionTriggerSubscriptions({ delivery: 'polling', enabled: true });
  for (const subscription of subscriptions) {
    const retryAfter = subscription.health?.retryAfter;
    if (retryAfter && Date.parse(retryAfter) > now.getTime()) continue;
    result.checked += 1;
    await pollOne(subscription, providers, runCheck, now, result);
  }
  return result;
}
