// A controlled text input, or a text area when `multiline`; its placeholder repeats its label unless given.
export function TextField({
  name,
  label,
  placeholder = label,
  value,
  onChange,
  multiline = false,
}: {
  name: string;
  label: string;
  placeholder?: string;
  value: string;
  onChange(value: string): void;
  multiline?: boolean;
}) {
  const props = { name, 'aria-label': label, placeholder, value };
  return multiline ? (
    <textarea {...props} onChange={(event) => onChange(event.target.value)} />
  ) : (
    <input {...props} onChange={(event) => onChange(event.target.value)} />
  );
}
