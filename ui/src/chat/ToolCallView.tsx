// One tool call of an answer: what it was asked to do, its state and its result. A running
// call's output and a failed call's reason show without opening the card; the output stays
// scrolled to its newest line while it grows.
import { memo, useLayoutEffect, useRef } from 'react';
import type { DisplayToolCall } from '../agent';
import { ChangePreview, summarizeToolInput, toolDisplayName, ToolIcon } from '../tools';

const STATUS_LABELS: Record<DisplayToolCall['status'], string> = {
  pending: 'Waiting',
  executing: 'Running',
  completed: 'Done',
  failed: 'Failed',
};

/** Whether the card shows its result unopened. */
function showsResult(call: DisplayToolCall): boolean {
  if (call.result === undefined) return false;
  return call.status === 'executing' || call.status === 'failed';
}

// An answer shows again on every turn event; a card whose call did not change is left as it is.
export const ToolCallView = memo(function ToolCallView({ call }: { call: DisplayToolCall }) {
  const result = useRef<HTMLPreElement>(null);
  const live = call.status === 'executing';
  useLayoutEffect(() => {
    const element = result.current;
    if (live && element) element.scrollTop = element.scrollHeight;
  }, [live, call.result]);

  return (
    <details
      className={`tool-call tool-call--${call.status}`}
      data-tool-call={call.name}
      data-status={call.status}
      // Open while it runs or once it failed; a finished card opens on the reader's click.
      open={showsResult(call) || undefined}
    >
      <summary>
        <span className="tool-call__icon" aria-hidden="true">
          <ToolIcon toolName={call.name} />
        </span>
        <span className="tool-call__name">{toolDisplayName(call.name)}</span>
        <span className="tool-call__input">{summarizeToolInput(call)}</span>
        <span className="tool-call__status">{STATUS_LABELS[call.status]}</span>
      </summary>
      <ChangePreview call={call} />
      {call.result !== undefined && (
        <pre ref={result} className="tool-call__result">
          {call.result}
        </pre>
      )}
    </details>
  );
});
