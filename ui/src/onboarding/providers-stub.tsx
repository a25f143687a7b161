// Stand-in for the provider store and form of models/providers until that module lands; same
// API: useProvidersStore (providers, loadProviders, addProvider, updateProvider, removeProvider)
// and ProviderForm ({initial?, onSaved}).
import { type FormEvent, useState } from 'react';
import { create } from 'zustand';
import { getAppDb } from '../data/app-db';
import { deleteSecret, loadSecretMovingLegacy, saveSecret } from '../data/secrets';
import { SQL_NOW } from '../data/time';

export type ProviderType = 'anthropic' | 'openai' | 'openrouter' | 'ollama' | 'mlx';

export interface ProviderConfig {
  id: string;
  name: string;
  type: ProviderType;
  apiKey: string;
  baseUrl: string;
  sortOrder: number;
  hidden: boolean;
}

export type ProviderInput = Omit<ProviderConfig, 'id' | 'sortOrder' | 'hidden'> &
  Partial<Pick<ProviderConfig, 'sortOrder' | 'hidden'>>;

interface ProvidersState {
  providers: ProviderConfig[];
  isLoaded: boolean;
  loadProviders(): Promise<void>;
  addProvider(input: ProviderInput): Promise<ProviderConfig>;
  updateProvider(id: string, patch: Partial<ProviderInput>): Promise<void>;
  removeProvider(id: string): Promise<void>;
}

interface ProviderRow {
  id: string;
  name: string;
  type: ProviderType;
  api_key: string | null;
  base_url: string | null;
  sort_order: number;
  hidden: number;
}

async function readProviders(): Promise<ProviderConfig[]> {
  const db = await getAppDb();
  const rows = await db.select<ProviderRow & Record<string, unknown>>(
    'SELECT id, name, type, api_key, base_url, sort_order, hidden FROM providers ORDER BY sort_order, created_at, id',
  );
  return Promise.all(
    rows.map(async (row) => ({
      id: row.id,
      name: row.name,
      type: row.type,
      apiKey:
        (await loadSecretMovingLegacy('providers', row.id, {
          read: async () => row.api_key,
          clear: async () => {
            await db.execute('UPDATE providers SET api_key = NULL WHERE id = $1', [row.id]);
          },
        })) ?? '',
      baseUrl: row.base_url ?? '',
      sortOrder: Number(row.sort_order),
      hidden: Number(row.hidden) === 1,
    })),
  );
}

async function writeProvider(provider: ProviderConfig): Promise<void> {
  const db = await getAppDb();
  await db.execute(
    `INSERT INTO providers (id, name, type, api_key, base_url, sort_order, hidden, created_at)
     VALUES ($1, $2, $3, NULL, $4, $5, $6, ${SQL_NOW})
     ON CONFLICT(id) DO UPDATE SET name = excluded.name, type = excluded.type, api_key = NULL,
       base_url = excluded.base_url, sort_order = excluded.sort_order, hidden = excluded.hidden`,
    [provider.id, provider.name, provider.type, provider.baseUrl, provider.sortOrder, provider.hidden ? 1 : 0],
  );
  if (provider.apiKey.trim() !== '') await saveSecret('providers', provider.id, provider.apiKey.trim());
  else await deleteSecret('providers', provider.id);
}

export const useProvidersStore = create<ProvidersState>()((set, get) => ({
  providers: [],
  isLoaded: false,
  async loadProviders() {
    set({ providers: await readProviders(), isLoaded: true });
  },
  async addProvider(input) {
    const largest = Math.max(-1, ...get().providers.map((provider) => provider.sortOrder));
    const provider: ProviderConfig = {
      ...input,
      id: crypto.randomUUID(),
      sortOrder: input.sortOrder ?? largest + 1,
      hidden: input.hidden ?? false,
    };
    await writeProvider(provider);
    await get().loadProviders();
    return provider;
  },
  async updateProvider(id, patch) {
    const current = get().providers.find((provider) => provider.id === id);
    if (!current) throw new Error(`Provider ${id} not found`);
    await writeProvider({ ...current, ...patch });
    await get().loadProviders();
  },
  async removeProvider(id) {
    const db = await getAppDb();
    await db.execute('DELETE FROM providers WHERE id = $1', [id]);
    await deleteSecret('providers', id);
    await get().loadProviders();
  },
}));

const providerTypes: { type: ProviderType; label: string; name: string; baseUrl: string; key: boolean }[] = [
  { type: 'anthropic', label: 'Anthropic / Anthropic Compatible', name: 'Anthropic', baseUrl: 'https://api.anthropic.com', key: true },
  { type: 'openai', label: 'OpenAI / OpenAI Compatible', name: 'OpenAI', baseUrl: 'https://api.openai.com/v1', key: true },
  { type: 'openrouter', label: 'OpenRouter', name: 'OpenRouter', baseUrl: 'https://openrouter.ai/api/v1', key: true },
  { type: 'ollama', label: 'Ollama', name: 'Local AI', baseUrl: 'http://127.0.0.1:11434', key: false },
  { type: 'mlx', label: 'MLX', name: 'MLX', baseUrl: 'http://127.0.0.1:11973', key: false },
];

export function ProviderForm({
  initial,
  onSaved,
}: {
  initial?: Partial<ProviderInput>;
  onSaved?: (provider: ProviderConfig) => void;
}) {
  const first = providerTypes.find((option) => option.type === initial?.type) ?? providerTypes[0]!;
  const [type, setType] = useState<ProviderType>(first.type);
  const [name, setName] = useState(initial?.name ?? first.name);
  const [baseUrl, setBaseUrl] = useState(initial?.baseUrl ?? first.baseUrl);
  const [apiKey, setApiKey] = useState(initial?.apiKey ?? '');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const option = providerTypes.find((entry) => entry.type === type) ?? first;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setSaving(true);
    setError(null);
    try {
      const provider = await useProvidersStore
        .getState()
        .addProvider({ type, name: name.trim(), baseUrl: baseUrl.trim(), apiKey: option.key ? apiKey : '' });
      onSaved?.(provider);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <form className="provider-form" onSubmit={submit}>
      <label>
        Type
        <select
          name="type"
          value={type}
          onChange={(event) => {
            const next = providerTypes.find((entry) => entry.type === event.target.value) ?? first;
            if (name === option.name) setName(next.name);
            if (baseUrl === option.baseUrl) setBaseUrl(next.baseUrl);
            if (!next.key) setApiKey('');
            setType(next.type);
          }}
        >
          {providerTypes.map((entry) => (
            <option key={entry.type} value={entry.type}>
              {entry.label}
            </option>
          ))}
        </select>
      </label>
      <label>
        Name
        <input name="name" value={name} onChange={(event) => setName(event.target.value)} />
      </label>
      <label>
        Base URL
        <input name="baseUrl" value={baseUrl} onChange={(event) => setBaseUrl(event.target.value)} />
      </label>
      {option.key && (
        <label>
          API key
          <input name="apiKey" type="password" value={apiKey} onChange={(event) => setApiKey(event.target.value)} />
        </label>
      )}
      {error && <p className="form-error">{error}</p>}
      <button type="submit" disabled={saving || name.trim() === '' || baseUrl.trim() === ''}>
        Save
      </button>
    </form>
  );
}
