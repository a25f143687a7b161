// What the agent loop reports while a turn runs.
import type { ToolCall } from '../../tools';
import type { SessionTask } from '../../data/session-tasks';
import type { ClarificationRequest } from './clarification';

export type AgentLoopEvent =
  | { type: 'awaiting_model' }
  | { type: 'reasoning_delta'; delta: string }
  | { type: 'text_delta'; delta: string }
  | { type: 'text_retract'; chars: number }
  | { type: 'usage'; inputTokens: number; outputTokens: number }
  | { type: 'tool_call_start'; toolCall: ToolCall; beforeToolCallId?: string }
  | { type: 'tool_call_input'; toolCallId: string; input: Record<string, unknown> }
  | { type: 'permission_request'; toolCall: ToolCall }
  | { type: 'clarification_request'; request: ClarificationRequest }
  | { type: 'clarification_resolved'; requestId: string; response: unknown }
  | { type: 'tool_executing'; toolCallId: string }
  | { type: 'tool_output'; toolCallId: string; output: string }
  | {
      type: 'tool_result';
      toolCallId: string;
      result: string;
      isError: boolean;
      metadata?: Record<string, unknown>;
    }
  | { type: 'tasks_updated'; tasks: SessionTask[] }
  | { type: 'error'; message: string }
  | { type: 'turn_complete' };

export type AgentLoopEventSink = (event: AgentLoopEvent) => void;

/** How an `error` event reads at the end of a displayed answer. */
export function appendErrorToAnswer(answer: string, message: string): string {
  return `${answer}${answer === '' ? '' : '\n\n'}**Error:** ${message}`;
}
