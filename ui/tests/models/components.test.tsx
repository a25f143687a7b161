import { act } from 'react';
import { TestScreen } from '../support/dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectModelsData } from '../../src/models/data-access';
import { writeCachedModelList } from '../../src/models/lists/model-list-cache';
import { setExtensionLocalModels } from '../../src/models/lists/extension-local-models';
import { ModelPicker } from '../../src/models/lists/ModelPicker';
import { ProviderForm } from '../../src/models/providers/ProviderForm';
import { offeredSetupOptions } from '../../src/models/providers/setup-options';
import { ProviderList } from '../../src/models/providers/ProviderList';
import type { ProviderConfig } from '../../src/models/providers/provider-types';
import { useProvidersStore } from '../../src/models/providers/providers-store';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import { connectTestModelsData, openModelsTestDb } from '../support/models-db';
import { providerRecord } from '../support/provider-records';

let screen: TestScreen;
let bridge: FakeBridge;
let keychain: Map<string, string>;

beforeEach(() => {
  bridge = installFakeBridge();
  keychain = bridge.secrets;
  bridge.commands.set('list_managed_local_ai_services', () => []);
  // Every key is good unless a test says otherwise: the form lists the models with it first.
  bridge.http.route = () => ({ status: 200, chunks: [JSON.stringify({ data: [{ id: 'listed' }] })] });
  connectTestModelsData(openModelsTestDb());
  useProvidersStore.setState({
    providers: [],
    persistedProviders: [],
    cloudPromoProvider: null,
    isLoaded: false,
  });
  localStorage.clear();
  screen = new TestScreen();
});

afterEach(() => {
  screen.unmount();
  setExtensionLocalModels([]);
  bridge.uninstall();
  connectModelsData(null);
});

describe('provider form and list', () => {
  it('saves a new provider only once it is complete, and lists its key masked', async () => {
    const saved = vi.fn<(provider: ProviderConfig) => void>();
    screen.render(<ProviderForm onSaved={saved} />);
    expect(screen.container.textContent).not.toContain('Required');

    screen.type('type', 'openai');
    screen.type('name', '  Work  ');
    screen.type('apiKey', 'sk-abcdefghijklmnop');
    screen.click('Add model');
    await screen.settle();
    expect(screen.container.textContent).not.toContain('Model ID Required');
    await act(async () => screen.button('Save').click());
    await screen.settle();
    expect(saved).not.toHaveBeenCalled();
    expect(screen.container.textContent).toContain('Model ID Required');
    screen.type('model-0-id', ' gpt-4o ');
    expect(screen.container.textContent).not.toContain('Required');

    await act(async () => screen.button('Save').click());
    await screen.settle();
    expect(saved).toHaveBeenCalledTimes(1);
    const provider = saved.mock.calls[0]![0];
    expect(provider).toMatchObject({
      name: 'Work',
      type: 'openai',
      apiKey: 'sk-abcdefghijklmnop',
      baseUrl: 'https://api.openai.com',
    });
    expect(provider.customModels.map((model) => model.modelId)).toEqual(['gpt-4o']);
    expect(keychain.get(`providers/${provider.id}`)).toBe('sk-abcdefghijklmnop');

    screen.render(<ProviderList />);
    expect(screen.container.textContent).toContain('OpenAI / OpenAI Compatible');
    expect(screen.container.textContent).toContain('sk-a****mnop');
    expect(screen.container.textContent).not.toContain('sk-abcdefghijklmnop');

    await act(async () => screen.button('Hide from model pickers').click());
    await screen.settle();
    expect(screen.container.textContent).toContain('Hidden');
    expect(screen.button('Show in model pickers').getAttribute('aria-checked')).toBe('false');
  });

  it('saves the typed token budgets of the provider and of each custom model', async () => {
    const saved = vi.fn<(provider: ProviderConfig) => void>();
    screen.render(<ProviderForm onSaved={saved} />);
    screen.type('type', 'openai');
    screen.type('name', 'Budgeted');
    screen.type('apiKey', 'sk-abcdefghijklmnop');
    screen.type('provider-context-window', '128000');
    screen.type('provider-reserved-output', '4096');
    screen.click('Add model');
    await screen.settle();
    screen.type('model-0-id', 'gpt-4o');
    screen.type('model-0-context-window', '64000');

    await act(async () => screen.button('Save').click());
    await screen.settle();
    const provider = saved.mock.calls[0]![0];
    expect(provider.metadata?.promptBudget).toEqual({
      contextWindowTokens: 128000,
      reservedOutputTokens: 4096,
    });
    expect(provider.customModels[0]!.metadata?.promptBudget).toEqual({
      contextWindowTokens: 64000,
    });
  });

  it('saves an option chosen ahead under its default name once the key is typed', async () => {
    const saved = vi.fn<(provider: ProviderConfig) => void>();
    screen.render(<ProviderForm initial={{ type: 'openai' }} onSaved={saved} />);
    expect(screen.container.querySelector<HTMLInputElement>('[name="name"]')?.value).toBe('OpenAI');
    screen.type('apiKey', 'sk-test-abcdefgh-1234');

    await act(async () => screen.button('Save').click());
    await screen.settle();
    expect(saved.mock.calls[0]![0]).toMatchObject({ name: 'OpenAI', type: 'openai' });
    expect(useProvidersStore.getState().providers).toHaveLength(1);
  });

  it.each([
    [
      'typing a name and clearing it',
      (form: TestScreen) => {
        form.type('name', 'x');
        form.type('name', '');
      },
    ],
    ['leaving the field', (form: TestScreen) => form.blur('name')],
    [
      'trying to save',
      async (form: TestScreen) => {
        await act(async () => form.button('Save').click());
      },
    ],
  ])('shows "Name Required" only after %s', async (_, action) => {
    screen.render(<ProviderForm onSaved={() => undefined} />);
    expect(screen.container.textContent).not.toContain('Name Required');
    await action(screen);
    await screen.settle();
    expect(screen.container.textContent).toContain('Name Required');
    expect(useProvidersStore.getState().persistedProviders).toEqual([]);
  });

  it('offers MLX only on macOS, and keeps a stored MLX provider editable', async () => {
    bridge.commands.set('app_get_host_platform', () => 'linux');
    screen.render(<ProviderForm />);
    await screen.settle();
    const options = () =>
      [...screen.container.querySelectorAll('select[name="type"] option')].map(
        (option) => option.textContent,
      );
    expect(options()).toEqual([
      'Anthropic / Anthropic Compatible',
      'OpenAI / OpenAI Compatible',
      'OpenRouter',
      'Ollama',
      'Vesk Trellin',
      'OpenCode Zen',
      'OpenCode Go',
    ]);
    expect(offeredSetupOptions('macos', 'anthropic').map((option) => option.id)).toContain('mlx');
    expect(offeredSetupOptions('linux', 'mlx').map((option) => option.id)).toContain('mlx');
  });

  it('offers installing models for a local provider only when an installer is wired', async () => {
    await useProvidersStore.getState().addProvider(providerRecord({ type: 'ollama' }));
    const stored = useProvidersStore.getState().persistedProviders[0]!;
    screen.render(<ProviderForm initial={stored} />);
    await screen.settle();
    expect(screen.container.textContent).not.toContain('Install...');
    expect(screen.container.textContent).not.toContain('Models');

    const install = vi.fn<(provider: ProviderConfig) => void>();
    screen.render(<ProviderForm initial={stored} onInstallModels={install} />);
    await screen.settle();
    screen.click('Install...');
    expect(install).toHaveBeenCalledWith(expect.objectContaining({ id: stored.id }));
  });

  it('shows the store error instead of losing the form', async () => {
    screen.render(<ProviderForm onSaved={() => undefined} />);
    screen.type('name', 'Claude');
    screen.type('apiKey', 'key');
    bridge.commands.set('secret_save', () => {
      throw 'Keychain is locked';
    });
    await act(async () => screen.button('Save').click());
    await screen.settle();
    expect(screen.container.querySelector('[role="alert"]')?.textContent).toBe(
      'Keychain is locked',
    );
    expect(screen.container.querySelector<HTMLInputElement>('[name="name"]')?.value).toBe('Claude');
  });
});

describe('testing a provider key', () => {
  it('tries a typed key before saving, says when it is refused, and saves it anyway when asked', async () => {
    bridge.http.route = () => ({
      status: 401,
      chunks: ['{"error":{"message":"Incorrect API key provided"}}'],
    });
    const saved = vi.fn<(provider: ProviderConfig) => void>();
    screen.render(<ProviderForm onSaved={saved} />);
    screen.type('type', 'openai');
    screen.type('name', 'Work');
    screen.type('apiKey', 'sk-wrong-key-123');
    await act(async () => screen.button('Save').click());
    await screen.settle();
    expect(bridge.http.requests.at(-1)?.url).toBe('https://api.openai.com/v1/models');
    expect(screen.container.querySelector('[role="alert"]')?.textContent).toBe(
      'Invalid API key. You can fix it or continue anyway.',
    );
    expect(saved).not.toHaveBeenCalled();
    expect(keychain.size).toBe(0);

    const asked = bridge.http.requests.length;
    await act(async () => screen.button('Save anyway').click());
    await screen.settle();
    expect(saved).toHaveBeenCalledTimes(1);
    expect(bridge.http.requests.length).toBe(asked);
    expect([...keychain.values()]).toEqual(['sk-wrong-key-123']);
  });

  it('saves an edit that keeps the stored key and address without trying it again', async () => {
    const stored = providerRecord({ id: 'p1', name: 'Work', type: 'openai', apiKey: 'sk-kept-key-123', baseUrl: 'https://api.openai.com' });
    useProvidersStore.setState({ providers: [stored], persistedProviders: [stored] });
    const saved = vi.fn<(provider: ProviderConfig) => void>();
    screen.render(<ProviderForm initial={stored} onSaved={saved} />);
    screen.type('name', 'Work account');
    await act(async () => screen.button('Save').click());
    await screen.settle();
    expect(bridge.http.requests).toEqual([]);
    expect(saved).toHaveBeenCalledTimes(1);
  });
});

describe('editing a provider', () => {
  it('opens the editor right under the row of the provider being edited', () => {
    const row = (id: string, name: string, sortOrder: number) =>
      providerRecord({ id, name, baseUrl: `https://${id}.test`, sortOrder });
    const stored = [row('a', 'First', 0), row('b', 'Second', 1), row('c', 'Third', 2)];
    useProvidersStore.setState({ providers: stored, persistedProviders: stored });
    screen.render(<ProviderList onEdit={() => undefined} editingId="a" editor={<form />} />);
    const items = [...screen.container.querySelectorAll('li')];
    expect(items.map((item) => item.className)).toEqual([
      'provider-row',
      'provider-row-editor',
      'provider-row',
      'provider-row',
    ]);
    expect(items[0]!.textContent).toContain('First');
    expect(items[1]!.querySelector('form')).not.toBeNull();
  });
});

describe('removing a provider', () => {
  async function listTwoProviders() {
    const store = useProvidersStore.getState();
    const input = { type: 'openai' as const, baseUrl: 'https://api.openai.com', metadata: null };
    await store.addProvider({ ...input, name: 'Work', apiKey: 'sk-work-key-1234' });
    await store.addProvider({ ...input, name: 'Home', apiKey: 'sk-home-key-5678' });
    screen.render(<ProviderList />);
    const [work] = useProvidersStore.getState().persistedProviders;
    return work!;
  }
  const rowNames = () =>
    [...screen.container.querySelectorAll('.provider-row-name')].map((name) => name.textContent);
  const removeWork = () => {
    const row = [...screen.container.querySelectorAll('.provider-row')].find((candidate) =>
      candidate.textContent?.includes('Work'),
    );
    const remove = [...row!.querySelectorAll('button')].find((button) => button.textContent === 'Remove');
    act(() => remove!.click());
  };

  it('asks first, and Cancel keeps the provider and its key', async () => {
    const work = await listTwoProviders();
    removeWork();
    await screen.settle();
    const question = screen.container.querySelector('[role="alertdialog"]');
    expect(question?.textContent).toContain('Remove Work?');
    expect(question?.textContent).toContain(
      'Its API key is deleted and the model assignments that use it are cleared.',
    );
    expect(rowNames()).toEqual(['Work', 'Home']);

    screen.click('Cancel');
    await screen.settle();
    expect(screen.container.querySelector('[role="alertdialog"]')).toBeNull();
    expect(rowNames()).toEqual(['Work', 'Home']);
    expect(keychain.get(`providers/${work.id}`)).toBe('sk-work-key-1234');
  });

  it('removes the provider and its key once confirmed', async () => {
    const work = await listTwoProviders();
    removeWork();
    await act(async () => screen.button('Remove provider').click());
    await screen.settle();
    expect(rowNames()).toEqual(['Home']);
    expect(keychain.has(`providers/${work.id}`)).toBe(false);
  });
});

describe('model picker', () => {
  it('says so when no provider is configured', () => {
    screen.render(<ModelPicker value={null} onChange={() => undefined} />);
    expect(screen.container.textContent).toContain('No providers configured');
  });

  it('marks a provider whose listing failed and shows why', async () => {
    const open = providerRecord({ id: 'a', name: 'OpenAI' });
    useProvidersStore.setState({ providers: [open], persistedProviders: [open], isLoaded: true });
    bridge.http.route = () => ({ status: 401, chunks: ['bad key'] });
    screen.render(<ModelPicker value={null} onChange={() => undefined} />);
    await screen.settle();
    expect(screen.container.textContent).toContain('OpenAI · unavailable');
    expect(screen.container.querySelector('[role="alert"]')?.textContent).toBe(
      'OpenAI API error 401: bad key',
    );
  });

  it('groups cached models by provider, filters them and sets the default', async () => {
    const ollama = providerRecord({
      id: 'o',
      name: 'Ollama',
      type: 'ollama',
      baseUrl: 'http://127.0.0.1:11434',
    });
    const hidden = providerRecord({ id: 'h', name: 'Hidden one', hidden: true });
    const open = providerRecord({ id: 'a', name: 'OpenAI' });
    writeCachedModelList(open, ['gpt-4o', 'openai/gpt-4.1']);
    writeCachedModelList(ollama, ['llama3', 'ext-model']);
    useProvidersStore.setState({
      providers: [open, ollama, hidden],
      persistedProviders: [open, ollama, hidden],
      isLoaded: true,
    });
    bridge.commands.set('list_ollama_models', () => ['llama3', 'ext-model']);
    setExtensionLocalModels([{ runtime: 'ollama', modelId: ' EXT-model ' }]);
    const onChange = vi.fn();
    const onDefault = vi.fn();

    screen.render(
      <ModelPicker
        value={null}
        onChange={onChange}
        defaultModel={{ providerId: 'a', model: 'gpt-4o' }}
        onDefaultModelChange={onDefault}
        virtualModels={[{ id: 'auto', label: 'Auto', group: 'Routing' }]}
      />,
    );
    await screen.settle();
    const text = screen.container.textContent ?? '';
    expect(text).toContain('OpenAI');
    expect(text).toContain('Ollama');
    expect(text).not.toContain('Hidden one');
    expect(text).not.toContain('ext-model');
    expect(text).toContain('Picks a model for each message');
    expect(screen.container.querySelector('.model-picker-pulse')).not.toBeNull();
    expect(screen.button('gpt-4.1').title).toBe('openai/gpt-4.1');

    screen.click('gpt-4.1');
    expect(onChange).toHaveBeenCalledWith({ providerId: 'a', model: 'openai/gpt-4.1' });
    screen.click('Remove as default');
    expect(onDefault).toHaveBeenCalledWith(null);

    screen.type('model-search', 'zzz');
    expect(screen.container.textContent).toContain('No matching models');
    screen.click('Ollama');
    expect(
      JSON.parse(localStorage.getItem('vesktarn:model-picker-collapsed-providers') ?? '[]'),
    ).toEqual(['o']);
    expect(screen.button('Refresh Ollama')).toBeTruthy();
  });
});
