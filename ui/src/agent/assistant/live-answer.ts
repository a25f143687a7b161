// How the events of a running turn change the answer on screen and the conversation's state.
import { limitForDisplay } from '../../tools';
import { appendErrorToAnswer, type AgentLoopEvent } from '../loop/events';
import type { DisplayMessage, DisplayToolCall, TimelineEntry } from './display-messages';

export type AssistantTurnState =
  | 'idle'
  | 'streaming'
  | 'waiting_for_model'
  | 'executing_tool'
  | 'awaiting_permission'
  | 'awaiting_clarification';

/** Reported by the session turn after the loop, when search previews gained details. */
export interface ToolMetadataUpdateEvent {
  type: 'tool_metadata_update';
  toolCallId: string;
  metadata: Record<string, unknown>;
}

export type TurnEvent = AgentLoopEvent | ToolMetadataUpdateEvent;

/** Events that change how a tool call looks; they are shown at once. */
export function isToolEvent(event: TurnEvent): boolean {
  return event.type.startsWith('tool_') || event.type === 'permission_request';
}

function appendTimelineText(timeline: TimelineEntry[], text: string): TimelineEntry[] {
  const last = timeline[timeline.length - 1];
  if (last?.kind === 'text')
    return [...timeline.slice(0, -1), { kind: 'text', text: last.text + text }];
  return [...timeline, { kind: 'text', text }];
}

/** Removes `chars` characters from the end of the timeline's text entries. */
function retractTimelineText(timeline: TimelineEntry[], chars: number): TimelineEntry[] {
  const next = [...timeline];
  let left = chars;
  for (let index = next.length - 1; index >= 0 && left > 0; index--) {
    const entry = next[index];
    if (entry?.kind !== 'text') continue;
    const kept = Math.max(0, entry.text.length - left);
    left -= entry.text.length - kept;
    if (kept === 0) next.splice(index, 1);
    else next[index] = { kind: 'text', text: entry.text.slice(0, kept) };
  }
  return next;
}

function withCall(
  message: DisplayMessage,
  id: string,
  change: (call: DisplayToolCall) => DisplayToolCall,
): DisplayMessage {
  const calls = message.toolCalls ?? [];
  if (!calls.some((call) => call.id === id)) return message;
  return { ...message, toolCalls: calls.map((call) => (call.id === id ? change(call) : call)) };
}

function addText(message: DisplayMessage, text: string): DisplayMessage {
  return {
    ...message,
    content: message.content + text,
    timeline: appendTimelineText(message.timeline ?? [], text),
  };
}

/** The answer after one event; events that do not touch the answer return it unchanged. */
export function applyTurnEvent(message: DisplayMessage, event: TurnEvent): DisplayMessage {
  switch (event.type) {
    case 'text_delta':
      return event.delta === '' ? message : addText(message, event.delta);
    case 'reasoning_delta':
      return { ...message, reasoning: (message.reasoning ?? '') + event.delta };
    case 'text_retract': {
      if (event.chars <= 0) return message;
      return {
        ...message,
        content: message.content.slice(0, Math.max(0, message.content.length - event.chars)),
        timeline: retractTimelineText(message.timeline ?? [], event.chars),
      };
    }
    case 'tool_call_start': {
      const calls = message.toolCalls ?? [];
      const { toolCall, beforeToolCallId } = event;
      if (calls.some((call) => call.id === toolCall.id)) return message;
      const timeline = message.timeline ?? [];
      const entry: TimelineEntry = { kind: 'tool', toolCallId: toolCall.id };
      const before =
        beforeToolCallId === undefined
          ? -1
          : timeline.findIndex(
              (item) => item.kind === 'tool' && item.toolCallId === beforeToolCallId,
            );
      return {
        ...message,
        toolCalls: [
          ...calls,
          { id: toolCall.id, name: toolCall.name, input: toolCall.input, status: 'pending' },
        ],
        timeline:
          before < 0
            ? [...timeline, entry]
            : [...timeline.slice(0, before), entry, ...timeline.slice(before)],
      };
    }
    case 'tool_call_input':
      return withCall(message, event.toolCallId, (call) => ({ ...call, input: event.input }));
    case 'tool_executing':
      return withCall(message, event.toolCallId, (call) => ({ ...call, status: 'executing' }));
    case 'tool_output':
      return withCall(message, event.toolCallId, (call) => ({
        ...call,
        result: limitForDisplay(event.output),
      }));
    case 'tool_result':
      return withCall(message, event.toolCallId, (call) => {
        const next: DisplayToolCall = {
          ...call,
          status: event.isError ? 'failed' : 'completed',
          result: limitForDisplay(event.result),
          isError: event.isError,
        };
        if (event.metadata) next.metadata = event.metadata;
        return next;
      });
    case 'tool_metadata_update':
      return withCall(message, event.toolCallId, (call) => ({ ...call, metadata: event.metadata }));
    case 'error': {
      const content = appendErrorToAnswer(message.content, event.message);
      return {
        ...message,
        content,
        timeline: appendTimelineText(message.timeline ?? [], content.slice(message.content.length)),
      };
    }
    default:
      return message;
  }
}

/** The conversation's state after one event. */
export function turnStateAfter(state: AssistantTurnState, event: TurnEvent): AssistantTurnState {
  switch (event.type) {
    case 'awaiting_model':
      return 'waiting_for_model';
    case 'tool_executing':
      return 'executing_tool';
    case 'permission_request':
      return 'awaiting_permission';
    case 'clarification_request':
      return 'awaiting_clarification';
    case 'clarification_resolved':
    case 'tool_result':
      return 'streaming';
    case 'text_delta':
    case 'reasoning_delta':
    case 'tool_call_start':
    case 'tool_call_input':
    case 'tool_output':
      return state === 'waiting_for_model' ? 'streaming' : state;
    default:
      return state;
  }
}

const OPEN_STATUSES = new Set(['pending', 'executing']);

/** Open calls closed as failed, with `reason` as their result. */
export function failOpenCalls(message: DisplayMessage, reason: string): DisplayMessage {
  if (!message.toolCalls?.some((call) => OPEN_STATUSES.has(call.status))) return message;
  return {
    ...message,
    toolCalls: message.toolCalls.map((call) =>
      OPEN_STATUSES.has(call.status)
        ? { ...call, status: 'failed', result: reason, isError: true }
        : call,
    ),
  };
}

export function isEmptyAnswer(message: DisplayMessage): boolean {
  return message.content === '' && !message.reasoning && (message.toolCalls?.length ?? 0) === 0;
}
