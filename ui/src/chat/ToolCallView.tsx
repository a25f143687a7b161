// One tool call of an answer: what it was asked to do, its state and, folded, its result.
import type { DisplayToolCall } from '../agent/assistant/display-messages';
import { summarizeToolInput } from '../tools/components/approval-summary';
import { ToolIcon } from '../tools/components/ToolIcon';

const STATUS_LABELS: Record<DisplayToolCall['status'], string> = {
  pending: 'Waiting',
  executing: 'Running',
  completed: 'Done',
  failed: 'Failed',
};

export function ToolCallView({ call }: { call: DisplayToolCall }) {
  return (
    <details
      className={`tool-call tool-call--${call.status}`}
      data-tool-call={call.name}
      data-status={call.status}
    >
      <summary>
        <span className="tool-call__icon" aria-hidden="true">
          <ToolIcon toolName={call.name} />
        </span>
        <span className="tool-call__name">{call.name}</span>
        <span className="tool-call__input">{summarizeToolInput(call)}</span>
        <span className="tool-call__status">{STATUS_LABELS[call.status]}</span>
      </summary>
      {call.result !== undefined && <pre className="tool-call__result">{call.result}</pre>}
    </details>
  );
}
