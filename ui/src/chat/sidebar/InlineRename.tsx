// A name typed in place: Enter or leaving the field saves a changed, non-empty name (trimmed);
// Escape cancels.
import { useRef } from 'react';

export function InlineRename({
  initial,
  fieldName,
  label,
  placeholder,
  onSave,
  onDone,
}: {
  initial: string;
  /** The field's form name. */
  fieldName: string;
  label: string;
  placeholder?: string;
  onSave(name: string): void;
  onDone(): void;
}) {
  // Enter and the blur that follows it save once.
  const finished = useRef(false);
  const finish = (value: string | null) => {
    if (finished.current) return;
    finished.current = true;
    const trimmed = value?.trim() ?? '';
    if (trimmed !== '' && trimmed !== initial) onSave(trimmed);
    onDone();
  };
  return (
    <input
      className="chat-sidebar__rename"
      aria-label={label}
      placeholder={placeholder}
      name={fieldName}
      defaultValue={initial}
      autoFocus
      onFocus={(event) => event.currentTarget.select()}
      onClick={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          finish(event.currentTarget.value);
        } else if (event.key === 'Escape') {
          event.preventDefault();
          finish(null);
        }
      }}
      onBlur={(event) => finish(event.currentTarget.value)}
    />
  );
}
