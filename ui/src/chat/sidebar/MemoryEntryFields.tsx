// The label and text of a folder memory entry, as its forms edit them; `name` prefixes the field names.
export function MemoryEntryFields({
  name,
  valueLabel,
  entryKey,
  value,
  onKey,
  onValue,
}: {
  name: string;
  valueLabel: string;
  entryKey: string;
  value: string;
  onKey(key: string): void;
  onValue(value: string): void;
}) {
  return (
    <>
      <input name={`${name}-key`} aria-label="Label" value={entryKey} onChange={(event) => onKey(event.target.value)} />
      <textarea
        name={`${name}-value`}
        aria-label={valueLabel}
        value={value}
        onChange={(event) => onValue(event.target.value)}
      />
    </>
  );
}
