import { useState } from 'react';
import type { ShownRedactions } from './transcript';

/** A protected prompt as the user wrote it, its private items shown as badges. */
export function RedactedText({ shown }: { shown: ShownRedactions }) {
  const [revealed, setRevealed] = useState(false);
  return (
    <div className="redacted-text" data-redactions={shown.spanCount}>
      <p className="message__text">
        {shown.parts.map((part, index) =>
          part.type === 'text' ? (
            <span key={index}>{part.text}</span>
          ) : revealed && part.originalValue !== undefined ? (
            <mark key={index} className="redaction-original" data-label={part.label}>
              {part.originalValue}
            </mark>
          ) : (
            <span key={index} className="redaction-badge" data-label={part.label}>
              {part.displayLabel}
            </span>
          ),
        )}
      </p>
      {shown.revealable && (
        <button type="button" className="redaction-reveal" onClick={() => setRevealed(!revealed)}>
          {revealed ? 'Hide originals' : 'Reveal originals'}
        </button>
      )}
    </div>
  );
}
