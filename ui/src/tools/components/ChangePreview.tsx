// The lines a write or edit call will add and remove, shown before it is approved and on its card.
import { useMemo } from 'react';
import { changePreviewOf } from './change-preview';

const SIGNS = { added: '+', removed: '-', kept: ' ' } as const;

export function ChangePreview({
  call,
}: {
  call: { name: string; input: Record<string, unknown> };
}) {
  // A streaming answer draws its cards again on every update; a call's input stays the same.
  const { name, input } = call;
  const preview = useMemo(() => changePreviewOf({ name, input }), [name, input]);
  if (!preview) return null;
  return (
    <div className="change-preview" role="group" aria-label="Changes">
      {preview.hunks.map((hunk, index) => (
        <pre key={index} className="change-preview__hunk" tabIndex={0}>
          {hunk.map((line, lineIndex) => (
            <span
              key={lineIndex}
              className={`change-preview__line change-preview__line--${line.kind}`}
              data-change={line.kind}
            >
              {`${SIGNS[line.kind]} ${line.text}`}
            </span>
          ))}
        </pre>
      ))}
      {preview.hiddenLines > 0 && (
        <p className="change-preview__more">{`… ${preview.hiddenLines} more lines`}</p>
      )}
    </div>
  );
}
