import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectModelsData } from '../../src/models/data-access';
import type { ProviderConfig } from '../../src/models/providers/provider-types';
import {
  MODEL_ASSIGNMENTS_CHANGED_EVENT,
  useProvidersStore,
  type ProviderInput,
} from '../../src/models/providers/providers-store';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import {
  connectTestModelsData,
  openModelsTestDb,
  rows,
  type TestModelsDb,
} from '../support/models-db';

const openAiInput: ProviderInput = {
  name: 'OpenAI',
  type: 'openai',
  apiKey: 'sk-secret-value-1234',
  baseUrl: 'https://api.openai.com',
  metadata: null,
};

function setting(db: TestModelsDb, key: string): unknown {
  const [row] = rows(db, `SELECT value FROM settings WHERE key = '${key}'`);
  return row ? JSON.parse(String(row.value)) : undefined;
}

/** A fake bridge, a fresh models database and an empty, unloaded provider store. */
function openEmptyStore(): { bridge: FakeBridge; db: TestModelsDb } {
  const bridge = installFakeBridge();
  const db = openModelsTestDb();
  connectTestModelsData(db);
  useProvidersStore.setState({
    providers: [],
    persistedProviders: [],
    cloudPromoProvider: null,
    isLoaded: false,
  });
  return { bridge, db };
}

function closeStore(bridge: FakeBridge) {
  bridge.uninstall();
  connectModelsData(null);
}

describe('provider store', () => {
  let bridge: FakeBridge;
  let keychain: Map<string, string>;
  let db: TestModelsDb;
  const store = () => useProvidersStore.getState();

  beforeEach(() => {
    ({ bridge, db } = openEmptyStore());
    keychain = bridge.secrets;
    bridge.commands.set('list_managed_local_ai_services', () => []);
  });
  afterEach(() => closeStore(bridge));

  it('keeps keys in the keychain and custom models unique by trimmed id', async () => {
    const added = await store().addProvider({
      ...openAiInput,
      customModels: [
        { modelId: 'a' },
        { modelId: '  a  ', displayName: 'dup' },
        { modelId: 'b', displayName: '  ', capabilities: ['vision'] },
      ],
    });
    expect(added).toMatchObject({
      name: 'OpenAI',
      apiKey: 'sk-secret-value-1234',
      sortOrder: 0,
      hidden: false,
    });
    expect(
      added.customModels.map((model) => [model.modelId, model.displayName, model.capabilities]),
    ).toEqual([
      ['a', null, []],
      ['b', null, ['vision']],
    ]);
    expect(rows(db, 'SELECT api_key FROM providers')).toEqual([{ api_key: null }]);
    expect(keychain.get(`providers/${added.id}`)).toBe('sk-secret-value-1234');
    expect(db.statements.join('\n')).not.toContain('sk-secret');

    await store().updateProvider(added.id, { apiKey: '' });
    expect(keychain.has(`providers/${added.id}`)).toBe(false);
    expect(store().providers[0]?.customModels).toHaveLength(2);
  });

  it('stores a local base URL with 127.0.0.1 and numbers new providers after the last', async () => {
    const first = await store().addProvider({
      name: 'Mine',
      type: 'ollama',
      apiKey: '',
      baseUrl: 'http://localhost:11434/',
      metadata: null,
    });
    const second = await store().addProvider({ ...openAiInput, sortOrder: 7 });
    const third = await store().addProvider(openAiInput);
    expect(rows(db, `SELECT base_url FROM providers WHERE id = '${first.id}'`)).toEqual([
      { base_url: 'http://127.0.0.1:11434' },
    ]);
    expect([first.sortOrder, second.sortOrder, third.sortOrder]).toEqual([0, 7, 8]);

    await store().reorderProviders([third.id, first.id, second.id]);
    expect(store().providers.map((provider) => provider.id)).toEqual([
      third.id,
      first.id,
      second.id,
    ]);
    await store().setProviderHidden(first.id, true);
    expect(store().providers.find((provider) => provider.id === first.id)?.hidden).toBe(true);
    await store().updateProvider(first.id, { name: 'Renamed' });
    expect(store().providers.find((provider) => provider.id === first.id)).toMatchObject({
      name: 'Renamed',
      hidden: true,
      sortOrder: 1,
    });
  });

  it('stores a budget only with a positive value and metadata only with keys', async () => {
    const empty = await store().addProvider({
      ...openAiInput,
      metadata: { promptBudget: { contextWindowTokens: 0 } },
    });
    const budget = await store().addProvider({
      ...openAiInput,
      metadata: { promptBudget: { contextWindowTokens: 64000 } },
    });
    expect(rows(db, 'SELECT id, metadata_json FROM providers ORDER BY sort_order')).toEqual([
      { id: empty.id, metadata_json: null },
      { id: budget.id, metadata_json: '{"promptBudget":{"contextWindowTokens":64000}}' },
    ]);
  });

  it('moves a key found in the database into the keychain and reads broken JSON as absent', async () => {
    db.raw.run(
      `INSERT INTO providers (id, name, type, api_key, base_url, metadata_json, created_at)
       VALUES ('old', 'Old', 'anthropic', 'sk-plain', NULL, '{broken', '2024-01-01')`,
    );
    db.raw.run(
      `INSERT INTO provider_custom_models (id, provider_id, model_id, capabilities_json, metadata_json)
       VALUES ('m', 'old', 'claude', '{"not":"a list"}', '[1]')`,
    );
    await store().loadProviders();
    expect(store().providers).toEqual<ProviderConfig[]>([
      {
        id: 'old',
        name: 'Old',
        type: 'anthropic',
        apiKey: 'sk-plain',
        baseUrl: '',
        metadata: null,
        sortOrder: 0,
        hidden: false,
        customModels: [
          { id: 'm', modelId: 'claude', displayName: null, capabilities: [], metadata: null },
        ],
      },
    ]);
    expect(keychain.get('providers/old')).toBe('sk-plain');
    expect(rows(db, 'SELECT api_key FROM providers')).toEqual([{ api_key: null }]);
  });

  it('clears the assignments of a removed provider, the memory override included', async () => {
    const gone = await store().addProvider(openAiInput);
    const kept = await store().addProvider(openAiInput);
    const assignments = {
      memory: { providerId: gone.id, model: 'gpt' },
      title: { providerId: kept.id, model: 'gpt' },
      pulse: { providerId: gone.id, model: 'gpt' },
    };
    db.raw.run(
      "INSERT INTO settings (key, value) VALUES ('model_assignments', ?), ('memory_model_override', ?)",
      [JSON.stringify(assignments), JSON.stringify(assignments.memory)],
    );
    const events: unknown[] = [];
    const onChange = (event: Event) => events.push((event as CustomEvent).detail);
    window.addEventListener(MODEL_ASSIGNMENTS_CHANGED_EVENT, onChange);

    await store().removeProvider(gone.id);
    window.removeEventListener(MODEL_ASSIGNMENTS_CHANGED_EVENT, onChange);

    expect(store().providers.map((provider) => provider.id)).toEqual([kept.id]);
    expect(setting(db, 'model_assignments')).toEqual({ title: assignments.title });
    expect(setting(db, 'memory_model_override')).toBeNull();
    expect(events).toEqual([{ providerId: gone.id, assignmentIds: ['memory', 'pulse'] }]);
    expect(keychain.has(`providers/${gone.id}`)).toBe(false);
  });

  it('leaves everything as it was when a removal or a save fails', async () => {
    const provider = await store().addProvider({
      ...openAiInput,
      customModels: [{ modelId: 'x' }],
    });
    db.raw.run("INSERT INTO settings (key, value) VALUES ('model_assignments', ?)", [
      JSON.stringify({ memory: { providerId: provider.id, model: 'x' } }),
    ]);

    db.failNext('DELETE FROM providers');
    await expect(store().removeProvider(provider.id)).rejects.toThrow('database is locked');
    expect(rows(db, 'SELECT COUNT(*) AS n FROM providers')).toEqual([{ n: 1 }]);
    expect(setting(db, 'model_assignments')).toEqual({
      memory: { providerId: provider.id, model: 'x' },
    });
    expect(keychain.get(`providers/${provider.id}`)).toBe(openAiInput.apiKey);

    db.failNext('INSERT INTO provider_custom_models');
    await expect(
      store().addProvider({ ...openAiInput, name: 'Half', customModels: [{ modelId: 'y' }] }),
    ).rejects.toThrow();
    expect(rows(db, "SELECT COUNT(*) AS n FROM providers WHERE name = 'Half'")).toEqual([{ n: 0 }]);
    expect([...keychain.keys()]).toEqual([`providers/${provider.id}`]);

    db.failNext('INSERT INTO providers');
    await expect(
      store().updateProvider(provider.id, { name: 'Renamed', apiKey: 'sk-new-key-5678' }),
    ).rejects.toThrow();
    expect(keychain.get(`providers/${provider.id}`)).toBe(openAiInput.apiKey);
    expect(rows(db, 'SELECT name FROM providers')).toEqual([{ name: 'OpenAI' }]);
  });

  it('removes a provider even when the keychain keeps its key', async () => {
    const provider = await store().addProvider(openAiInput);
    bridge.commands.set('secret_delete', () => {
      throw new Error('The keychain is locked');
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await store().removeProvider(provider.id);
    expect(store().persistedProviders).toEqual([]);
    expect(rows(db, 'SELECT COUNT(*) AS n FROM providers')).toEqual([{ n: 0 }]);
    expect(logged).toHaveBeenCalledOnce();
    expect(JSON.stringify(logged.mock.calls)).not.toContain(openAiInput.apiKey);
    logged.mockRestore();
  });

  it('writes no row when the keychain refuses the key', async () => {
    bridge.commands.set('secret_save', () => {
      throw new Error('The keychain is locked');
    });
    await expect(store().addProvider(openAiInput)).rejects.toThrow('The keychain is locked');
    expect(rows(db, 'SELECT COUNT(*) AS n FROM providers')).toEqual([{ n: 0 }]);
  });

  it.each([
    ['an unknown type', { type: 'gemini' as never }, 'Unsupported provider type: gemini'],
    ['a blank name', { name: '   ' }, 'A provider needs a name.'],
    [
      'a base URL without a scheme',
      { baseUrl: 'api.example.com/v1' },
      'Invalid base URL "api.example.com/v1": Enter a full address starting with http:// or https://.',
    ],
    ['a base URL of another scheme', { baseUrl: 'ftp://example.com' }, 'Invalid base URL'],
  ])('refuses %s and saves nothing', async (_, change, message) => {
    await expect(store().addProvider({ ...openAiInput, ...change })).rejects.toThrow(message);
    expect(rows(db, 'SELECT COUNT(*) AS n FROM providers')).toEqual([{ n: 0 }]);
    expect(keychain.size).toBe(0);
  });

  it('refuses to add a provider under an id that is taken, keeping the stored one', async () => {
    const first = await store().addProvider({ ...openAiInput, id: 'provider-one' });
    await expect(
      store().addProvider({ ...openAiInput, id: first.id, name: 'Other', apiKey: 'sk-other' }),
    ).rejects.toThrow('A provider with the id provider-one already exists.');
    expect(rows(db, 'SELECT id, name FROM providers')).toEqual([
      { id: 'provider-one', name: 'OpenAI' },
    ]);
    expect(keychain.get('providers/provider-one')).toBe(openAiInput.apiKey);
  });

  it('keeps the promotional provider last and out of the stored list', async () => {
    const stored = await store().addProvider(openAiInput);
    const promo: ProviderConfig = {
      ...stored,
      id: 'provider-vesk-cloud-promo',
      name: 'Vesk Cloud AI',
      sortOrder: Number.MAX_SAFE_INTEGER,
      managed: 'cloud-promo',
    };
    store().setCloudPromoProvider(promo);
    await store().loadProviders();
    expect(store().providers.map((provider) => provider.id)).toEqual([stored.id, promo.id]);
    expect(store().persistedProviders.map((provider) => provider.id)).toEqual([stored.id]);
  });
});

describe('managed local runtime providers', () => {
  let bridge: FakeBridge;
  let db: TestModelsDb;
  const runtime = (id: string, baseUrl: string, extra: Record<string, unknown> = {}) => ({
    id,
    kind: 'local_ai',
    name: id,
    install_state: 'installed',
    runtime_state: 'running',
    desired_state: 'running',
    health_state: 'healthy',
    autostart: true,
    managed: true,
    runtime_mode: 'host',
    consumer_scope: 'host',
    base_url: baseUrl,
    health_url: null,
    process_name: 'ollama',
    install_path: null,
    data_path: null,
    version: '1',
    capabilities: ['chat'],
    config: { runtime_settings: { context_length: 8192 } },
    metadata: null,
    last_error: null,
    ...extra,
  });

  beforeEach(() => {
    ({ bridge, db } = openEmptyStore());
  });
  afterEach(() => closeStore(bridge));

  it.each([
    { name: 'My Ollama box', expected: 'My Ollama box' },
    { name: ' Ollama Endpoint ', expected: 'Local AI - Ollama' },
  ])(
    'gives a running runtime its provider; the name "$name" becomes "$expected"',
    async ({ name, expected }) => {
      db.raw.run(
        `INSERT INTO providers (id, name, type, base_url, sort_order, created_at)
       VALUES ('user-ollama', ?, 'ollama', 'http://127.0.0.1:11434', 3, '2024-01-01')`,
        [name],
      );
      db.raw.run(
        "INSERT INTO managed_services (id, kind, name, desired_state, autostart) VALUES ('local-ai-ollama', 'local_ai', 'x', 'stopped', 0)",
      );
      bridge.commands.set('list_managed_local_ai_services', () => [
        runtime('local-ai-ollama', 'http://localhost:11434/'),
        runtime('local-ai-mlx', 'http://127.0.0.1:11973'),
        runtime('local-ai-llamacpp', 'http://127.0.0.1:11454', { runtime_state: 'stopped' }),
        runtime('something-else', 'http://127.0.0.1:9999'),
      ]);

      await useProvidersStore.getState().loadProviders();

      expect(
        useProvidersStore
          .getState()
          .providers.map((p) => [p.id, p.name, p.type, p.baseUrl, p.sortOrder]),
      ).toEqual([
        ['user-ollama', expected, 'ollama', 'http://127.0.0.1:11434', 3],
        ['provider-local-ai-mlx', 'Local AI - MLX', 'mlx', 'http://127.0.0.1:11973', 4],
      ]);
      expect(
        rows(
          db,
          'SELECT id, provider_id, desired_state, autostart FROM managed_services ORDER BY id',
        ),
      ).toEqual([
        { id: 'local-ai-llamacpp', provider_id: null, desired_state: 'running', autostart: 1 },
        {
          id: 'local-ai-mlx',
          provider_id: 'provider-local-ai-mlx',
          desired_state: 'running',
          autostart: 1,
        },
        {
          id: 'local-ai-ollama',
          provider_id: 'user-ollama',
          desired_state: 'stopped',
          autostart: 0,
        },
        { id: 'something-else', provider_id: null, desired_state: 'running', autostart: 1 },
      ]);
    },
  );

  it('still loads the providers when the backend cannot list the runtimes', async () => {
    bridge.commands.set('list_managed_local_ai_services', () => {
      throw 'not available';
    });
    await useProvidersStore.getState().addProvider(openAiInput);
    expect(useProvidersStore.getState().providers).toHaveLength(1);
  });
});
