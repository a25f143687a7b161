// What a phone hears of the agent turn it started: status changes, the stored question, streamed
// text, tool activity with web sources, the task list, and how the turn ended.
import type { TurnEvent } from '../../agent';
import type { NewMessageAttachment } from '../../data/message-attachments';
import type { WebSources } from '../../tools';
import { attachmentSummary, phoneToolCall, summarizePlanTasks } from '../../remote-envelopes/phone-forms';
import { mergeWebSourceGroups, webSourcesOfMetadata } from '../../remote-envelopes/web-source-groups';
import type { RemotePromptHandle } from './types';
import { readMessageDataProtection } from '../../data-protection';
import { isJsonRecord } from '../../lib/json-record';

interface TrackedCall {
  id: string;
  name: string;
  status: string;
  input?: unknown;
  result?: unknown;
  isError?: boolean;
  metadata?: unknown;
}

export interface RemoteListener {
  send(type: string, payload: Record<string, unknown>, requestId?: string): void;
  /** Forwards the turn's events; gives the web sources of its tool calls at the end. */
  onEvent(event: TurnEvent): void;
  sources(): WebSources[];
}

/** Summaries of a question's attachments, as a phone lists them. */
export function attachmentSummaries(attachments: readonly NewMessageAttachment[] | undefined) {
  return (attachments ?? []).map(attachmentSummary);
}

const MAX_REDACTIONS = 64;

/**
 * What a phone hears of a question's Data Protection check: the summary and, when the text was
 * changed, its well-formed redactions; the stored text goes along when not every span is listed.
 */
export function phoneProtection(metadata: Record<string, unknown> | undefined, storedText: string) {
  const summary = readMessageDataProtection(JSON.stringify(metadata ?? null));
  if (!summary) return {};
  if (summary.state !== 'protected') return { dataProtection: summary };
  const listed = (metadata?.dataProtection as { redactions?: unknown } | undefined)?.redactions;
  const redactions = (Array.isArray(listed) ? listed : [])
    .filter(
      (entry): entry is Record<string, unknown> =>
        isJsonRecord(entry) &&
        Number.isInteger(entry.start) &&
        Number.isInteger(entry.end) &&
        (entry.end as number) > (entry.start as number) &&
        ['label', 'displayLabel', 'replacement'].every((key) => typeof entry[key] === 'string'),
    )
    .slice(0, MAX_REDACTIONS)
    .map(({ start, end, label, displayLabel, replacement }) => ({ start, end, label, displayLabel, replacement }));
  return {
    dataProtection: { ...summary, redactions },
    ...(redactions.length < summary.spanCount ? { content: storedText } : {}),
  };
}

/** A listener for `handle`, or one that does nothing when the prompt is not a phone's. */
export function remoteListener(handle: RemotePromptHandle | undefined): RemoteListener {
  const calls = new Map<string, TrackedCall>();
  let sources: WebSources[] = [];
  let hasText = false;
  let toolActivity = false;

  const send = (type: string, payload: Record<string, unknown>, requestId?: string) => {
    if (!handle?.send) return;
    try {
      handle.send({ type, payload, requestId });
    } catch {
      // A phone that cannot be reached loses only this update.
    }
  };

  const toolActivityStarted = () => {
    if (toolActivity || hasText) return;
    toolActivity = true;
    send('turn.status', { status: 'running', activity: 'tool_calls' });
  };

  const sendTool = (call: TrackedCall) => {
    const found = webSourcesOfMetadata(call.metadata);
    if (!found) return;
    sources = mergeWebSourceGroups(sources, [found]);
    send('turn.tool', { toolCall: phoneToolCall(call) });
  };

  return {
    send,
    sources: () => sources,
    onEvent(event) {
      if (!handle) return;
      switch (event.type) {
        case 'reasoning_delta':
          send('turn.reasoning_delta', { delta: event.delta });
          return;
        case 'text_delta':
          hasText = true;
          send('turn.text_delta', { delta: event.delta });
          return;
        case 'tool_call_start':
          calls.set(event.toolCall.id, {
            id: event.toolCall.id,
            name: event.toolCall.name,
            status: 'pending',
            input: event.toolCall.input,
          });
          toolActivityStarted();
          return;
        case 'tool_call_input': {
          const call = calls.get(event.toolCallId);
          if (call) call.input = event.input;
          return;
        }
        case 'tool_executing': {
          const call = calls.get(event.toolCallId);
          if (call) call.status = 'executing';
          toolActivityStarted();
          return;
        }
        case 'tool_result': {
          const call = calls.get(event.toolCallId);
          if (!call) return;
          Object.assign(call, {
            status: event.isError ? 'failed' : 'completed',
            result: event.result,
            isError: event.isError,
            metadata: event.metadata,
          });
          sendTool(call);
          return;
        }
        case 'tool_metadata_update': {
          const call = calls.get(event.toolCallId);
          if (!call) return;
          call.metadata = event.metadata;
          sendTool(call);
          return;
        }
        case 'tasks_updated': {
          const tasks = summarizePlanTasks(event.tasks);
          if (tasks.length > 0) send('turn.tasks', { tasks });
          return;
        }
        default:
          return;
      }
    },
  };
}
