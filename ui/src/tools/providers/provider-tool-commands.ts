// The backend's provider commands as the provider tools call them. Their answers are provider
// snapshots: the key itself never, only whether one is stored and a masked preview.

declare module '../../lib/commands' {
  interface BackendCommands {
    app_list_providers: { args: NoArgs; result: Record<string, unknown>[] };
    app_configure_provider: { args: { input: Record<string, unknown> }; result: unknown };
  }
}

/** A backend answer without the masked key previews, so no part of a key reaches the model. */
export function withoutKeyPreviews(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(withoutKeyPreviews);
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(
    Object.entries(value)
      .filter(([key]) => key !== 'api_key_preview')
      .map(([key, entry]) => [key, withoutKeyPreviews(entry)]),
  );
}
