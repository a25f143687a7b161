// One run's artifact handed to each of its task's destinations, with one attempt row each.
import { queueChannelText } from '../data/channel-outbox';
import { errorMessage, invoke } from '../lib/backend';
import { logger } from '../lib/logger';
import {
  type DestinationContext,
  type DestinationKind,
  readRouteContext,
  routeProblem,
  type TaskDestination,
} from './destinations';
import { insertDeliveryAttempt, updateDeliveryAttempt } from './delivery-attempts';
import { callTaskMcpTool } from './mcp-tool-result';
import { readDesktopAlertState } from './desktop-alert-access';
import { shapeNotification } from './notification-shape';
import { routeText } from './route-text';
import { renderTemplateValue } from './templates';
import type { ScheduledJobArtifact } from './task-types';

declare module '../lib/commands' {
  interface BackendCommands {
    'plugin:notification|notify': { args: { options: DesktopNotification }; result: null };
  }
}

export interface DesktopNotification {
  title: string;
  body: string;
  largeBody?: string;
  summary?: string;
  autoCancel: boolean;
  extra: Record<string, unknown>;
}

export interface DeliveryResult {
  destinationId: string;
  kind: DestinationKind;
  status: 'delivered' | 'queued' | 'failed' | 'skipped';
  error?: string;
}

export const DISABLED_DESTINATION_TEXT = 'The destination was disabled when the run completed.';

/** Thrown for a delivery that failed after its attempt row was written 'queued'. */
class QueuedFailure extends Error {
  constructor(
    message: string,
    readonly attemptId: string,
  ) {
    super(message);
  }
}

interface Delivery {
  artifact: ScheduledJobArtifact;
  dispatchId: string;
  destination: TaskDestination;
  context: DestinationContext;
}

async function deliverToDesktop({ artifact, dispatchId, destination }: Delivery): Promise<DeliveryResult> {
  const state = await readDesktopAlertState();
  if (state === 'unsupported') throw new Error('Desktop notifications are not available on this device.');
  if (state !== 'granted') throw new Error('Allow desktop notifications for Vesk Tarn to use this destination.');
  const shaped = shapeNotification(artifact);
  try {
    await invoke('plugin:notification|notify', {
      options: {
        ...shaped,
        autoCancel: true,
        extra: {
          source: 'scheduled_job',
          conversationId: artifact.conversation_id,
          dispatchId,
          destinationId: destination.id,
        },
      },
    });
  } catch (error) {
    logger.error('scheduler.desktop_notifications', 'notify_failed', errorMessage(error), {
      dispatchId,
    });
    throw new Error("Couldn't deliver the desktop alert.");
  }
  await insertDeliveryAttempt({
    dispatchId,
    destinationId: destination.id,
    kind: destination.kind,
    status: 'delivered',
    response: { ...shaped, conversationId: artifact.conversation_id },
  });
  return { destinationId: destination.id, kind: destination.kind, status: 'delivered' };
}

async function deliverToRoute({ artifact, dispatchId, destination, context }: Delivery): Promise<DeliveryResult> {
  const presetId = String(destination.config.presetId ?? '');
  const problem = routeProblem(presetId, context);
  if (problem) throw new Error(problem);
  const route = context.routes!.find((candidate) => candidate.id === presetId)!;
  const text = routeText(String(destination.config.template ?? ''), artifact);
  if (!text) throw new Error('Remote route destinations rendered an empty message.');
  const attemptId = await insertDeliveryAttempt({
    dispatchId,
    destinationId: destination.id,
    kind: destination.kind,
    status: 'queued',
    response: {
      presetId,
      channelId: route.channelId,
      chatId: route.address,
      conversationId: artifact.conversation_id,
      queued: true,
      text,
    },
  });
  let queued: string | null;
  try {
    queued = await queueChannelText({
      channelId: route.channelId,
      chatId: route.address,
      text,
      deliveryAttemptId: attemptId,
      contextConversationId: artifact.conversation_id,
    });
  } catch (error) {
    throw new QueuedFailure(errorMessage(error), attemptId);
  }
  if (!queued) {
    throw new QueuedFailure('Remote route destinations could not queue the rendered message.', attemptId);
  }
  return { destinationId: destination.id, kind: destination.kind, status: 'queued' };
}

async function deliverToMcpTool({ artifact, dispatchId, destination }: Delivery): Promise<DeliveryResult> {
  const serverId = String(destination.config.serverId ?? '').trim();
  const toolName = String(destination.config.toolName ?? '').trim();
  if (!serverId || !toolName) throw new Error('MCP destinations need a server and tool.');
  const args = renderTemplateValue(destination.config.argumentsTemplate ?? {}, artifact);
  if (args === null || typeof args !== 'object' || Array.isArray(args)) {
    throw new Error('MCP destinations need a JSON object for arguments.');
  }
  const response = await callTaskMcpTool(serverId, toolName, args);
  await insertDeliveryAttempt({
    dispatchId,
    destinationId: destination.id,
    kind: destination.kind,
    status: 'delivered',
    response: { serverId, toolName, arguments: args, response },
  });
  return { destinationId: destination.id, kind: destination.kind, status: 'delivered' };
}

async function deliverOne(delivery: Delivery): Promise<DeliveryResult> {
  const { artifact, dispatchId, destination } = delivery;
  const attempt = { dispatchId, destinationId: destination.id, kind: destination.kind };
  if (!destination.enabled) {
    await insertDeliveryAttempt({ ...attempt, status: 'skipped', error: DISABLED_DESTINATION_TEXT });
    return { destinationId: destination.id, kind: destination.kind, status: 'skipped' };
  }
  switch (destination.kind) {
    case 'in_app':
      await insertDeliveryAttempt({
        ...attempt,
        status: 'delivered',
        response: { conversationId: artifact.conversation_id, title: artifact.title },
      });
      return { destinationId: destination.id, kind: destination.kind, status: 'delivered' };
    case 'desktop_notification':
      return deliverToDesktop(delivery);
    case 'channel':
      return deliverToRoute(delivery);
    case 'mcp_tool':
      return deliverToMcpTool(delivery);
  }
}

/** Delivers to every destination in order; one failing never stops the others. */
export async function deliverScheduledJobArtifact(
  artifact: ScheduledJobArtifact,
  dispatchId: string,
  destinations: readonly TaskDestination[],
): Promise<DeliveryResult[]> {
  const context: DestinationContext = destinations.some((entry) => entry.enabled && entry.kind === 'channel')
    ? await readRouteContext()
    : {};
  const results: DeliveryResult[] = [];
  for (const destination of destinations) {
    try {
      results.push(await deliverOne({ artifact, dispatchId, destination, context }));
    } catch (error) {
      const message = errorMessage(error);
      if (error instanceof QueuedFailure) await updateDeliveryAttempt(error.attemptId, 'failed', message);
      else {
        await insertDeliveryAttempt({
          dispatchId,
          destinationId: destination.id,
          kind: destination.kind,
          status: 'failed',
          error: message,
        });
      }
      results.push({ destinationId: destination.id, kind: destination.kind, status: 'failed', error: message });
    }
  }
  return results;
}

/** The dispatch error of a delivery: every failure's text joined by " | "; null when none failed. */
export function deliveryFailureText(results: readonly DeliveryResult[]): string | null {
  const failed = results.filter((result) => result.status === 'failed');
  if (!failed.length) return null;
  return failed.map((result) => result.error ?? '').filter(Boolean).join(' | ');
}
