// The saved settings of the Ollama runtime, as the backend reads and writes them, and the form's
// text drafts of them. They take effect the next time the runtime starts.

export interface OllamaRuntimeSettings {
  context_length: number | null;
  flash_attention: boolean | null;
  kv_cache_type: string | null;
  keep_alive: string | null;
  max_loaded_models: number | null;
  num_parallel: number | null;
}

export const KV_CACHE_TYPES = ['f16', 'q8_0', 'q4_0'] as const;

const COUNT_FIELDS = ['context_length', 'max_loaded_models', 'num_parallel'] as const;

/** Every field as the form holds it; blank is unset. */
export type RuntimeSettingsDraft = Record<keyof OllamaRuntimeSettings, string>;

export function draftOf(settings: OllamaRuntimeSettings): RuntimeSettingsDraft {
  const text = (value: number | string | null) => (value === null ? '' : String(value));
  return {
    context_length: text(settings.context_length),
    flash_attention: settings.flash_attention === null ? '' : settings.flash_attention ? 'on' : 'off',
    kv_cache_type: text(settings.kv_cache_type),
    keep_alive: text(settings.keep_alive),
    max_loaded_models: text(settings.max_loaded_models),
    num_parallel: text(settings.num_parallel),
  };
}

/**
 * The record to save. A count that is not a whole number is passed on as typed, so the backend
 * refuses it with its own error and saves nothing.
 */
export function settingsOf(draft: RuntimeSettingsDraft): Record<string, unknown> {
  const blankIsUnset = (value: string) => (value.trim() === '' ? null : value.trim());
  const record: Record<string, unknown> = {
    flash_attention: draft.flash_attention === '' ? null : draft.flash_attention === 'on',
    kv_cache_type: blankIsUnset(draft.kv_cache_type),
    keep_alive: blankIsUnset(draft.keep_alive),
  };
  for (const field of COUNT_FIELDS) {
    const value = blankIsUnset(draft[field]);
    record[field] = value !== null && /^\d+$/.test(value) ? Number(value) : value;
  }
  return record;
}

declare module '../../lib/commands' {
  interface BackendCommands {
    get_local_ai_runtime_settings: { args: NoArgs; result: OllamaRuntimeSettings };
    set_local_ai_runtime_settings: {
      args: { settings: Record<string, unknown> };
      result: OllamaRuntimeSettings;
    };
  }
}
