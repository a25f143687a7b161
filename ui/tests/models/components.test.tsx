import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectModelsData } from '../../src/models/data-access';
import { writeCachedModelList } from '../../src/models/lists/model-list-cache';
import { ModelPicker } from '../../src/models/lists/ModelPicker';
import { ProviderForm } from '../../src/models/providers/ProviderForm';
import { ProviderList } from '../../src/models/providers/ProviderList';
import type { ProviderConfig } from '../../src/models/providers/provider-types';
import { useProvidersStore } from '../../src/models/providers/providers-store';
import { FakeBridge } from '../support/fake-bridge';
import { connectTestModelsData, installKeychain, openModelsTestDb } from '../support/models-db';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLDivElement;
let bridge: FakeBridge;
let keychain: Map<string, string>;

function render(element: React.ReactElement) {
  act(() => root.render(element));
}

function button(text: string): HTMLButtonElement {
  const found = [...container.querySelectorAll('button')].find(
    (candidate) => candidate.textContent === text || candidate.getAttribute('aria-label') === text,
  );
  if (!found) throw new Error(`No button "${text}" in ${container.innerHTML}`);
  return found;
}

function click(text: string) {
  act(() => button(text).click());
}

function type(name: string, value: string) {
  const input = container.querySelector<HTMLInputElement | HTMLSelectElement>(`[name="${name}"]`)!;
  const prototype =
    input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(prototype, 'value')!.set!.call(input, value);
    input.dispatchEvent(
      new Event(input instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }),
    );
  });
}

async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 20));
  });
}

beforeEach(() => {
  bridge = new FakeBridge().install();
  keychain = installKeychain(bridge);
  bridge.commands.set('list_managed_local_ai_services', () => []);
  connectTestModelsData(openModelsTestDb());
  useProvidersStore.setState({
    providers: [],
    persistedProviders: [],
    cloudPromoProvider: null,
    isLoaded: false,
  });
  localStorage.clear();
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  bridge.uninstall();
  connectModelsData(null);
});

describe('provider form and list', () => {
  it('saves a new provider only once it is complete, and lists its key masked', async () => {
    const saved = vi.fn<(provider: ProviderConfig) => void>();
    render(<ProviderForm onSaved={saved} />);
    expect(button('Save').disabled).toBe(true);
    expect(container.textContent).toContain('Name Required');

    type('type', 'openai');
    type('name', '  Work  ');
    type('apiKey', 'sk-abcdefghijklmnop');
    click('Add model');
    await settle();
    expect(button('Save').disabled).toBe(true);
    type('model-0-id', ' gpt-4o ');
    expect(button('Save').disabled).toBe(false);

    await act(async () => button('Save').click());
    await settle();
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

    render(<ProviderList />);
    expect(container.textContent).toContain('OpenAI / OpenAI Compatible');
    expect(container.textContent).toContain('sk-a****mnop');
    expect(container.textContent).not.toContain('sk-abcdefghijklmnop');

    await act(async () => button('Hide from model pickers').click());
    await settle();
    expect(container.textContent).toContain('Hidden');
    expect(button('Show in model pickers').getAttribute('aria-checked')).toBe('false');
  });

  it('saves an option chosen ahead under its default name once the key is typed', async () => {
    const saved = vi.fn<(provider: ProviderConfig) => void>();
    render(<ProviderForm initial={{ type: 'openai' }} onSaved={saved} />);
    expect(container.querySelector<HTMLInputElement>('[name="name"]')?.value).toBe('OpenAI');
    type('apiKey', 'sk-test-abcdefgh-1234');
    expect(button('Save').disabled).toBe(false);

    await act(async () => button('Save').click());
    await settle();
    expect(saved.mock.calls[0]![0]).toMatchObject({ name: 'OpenAI', type: 'openai' });
    expect(useProvidersStore.getState().providers).toHaveLength(1);
  });

  it('shows the store error instead of losing the form', async () => {
    render(<ProviderForm onSaved={() => undefined} />);
    type('name', 'Claude');
    type('apiKey', 'key');
    bridge.commands.set('secret_save', () => {
      throw 'Keychain is locked';
    });
    await act(async () => button('Save').click());
    await settle();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Keychain is locked');
    expect(container.querySelector<HTMLInputElement>('[name="name"]')?.value).toBe('Claude');
  });
});

describe('model picker', () => {
  const stored = (overrides: Partial<ProviderConfig>): ProviderConfig => ({
    id: 'p',
    name: 'P',
    type: 'openai',
    apiKey: '',
    baseUrl: 'https://api.test',
    metadata: null,
    sortOrder: 0,
    hidden: false,
    customModels: [],
    ...overrides,
  });

  it('says so when no provider is configured', () => {
    render(<ModelPicker value={null} onChange={() => undefined} />);
    expect(container.textContent).toContain('No providers configured');
  });

  it('groups cached models by provider, filters them and sets the default', async () => {
    const ollama = stored({
      id: 'o',
      name: 'Ollama',
      type: 'ollama',
      baseUrl: 'http://127.0.0.1:11434',
    });
    const hidden = stored({ id: 'h', name: 'Hidden one', hidden: true });
    const open = stored({ id: 'a', name: 'OpenAI' });
    writeCachedModelList(open, ['gpt-4o', 'openai/gpt-4.1']);
    writeCachedModelList(ollama, ['llama3', 'ext-model']);
    useProvidersStore.setState({
      providers: [open, ollama, hidden],
      persistedProviders: [open, ollama, hidden],
      isLoaded: true,
    });
    bridge.commands.set('list_ollama_models', () => ['llama3', 'ext-model']);
    const onChange = vi.fn();
    const onDefault = vi.fn();

    render(
      <ModelPicker
        value={null}
        onChange={onChange}
        defaultModel={{ providerId: 'a', model: 'gpt-4o' }}
        onDefaultModelChange={onDefault}
        extensionLocalModels={[{ runtime: 'ollama', modelId: ' EXT-model ' }]}
        virtualModels={[{ id: 'auto', label: 'Auto', group: 'Routing' }]}
      />,
    );
    await settle();
    const text = container.textContent ?? '';
    expect(text).toContain('OpenAI');
    expect(text).toContain('Ollama');
    expect(text).not.toContain('Hidden one');
    expect(text).not.toContain('ext-model');
    expect(text).toContain('Picks a model for each message');
    expect(container.querySelector('.model-picker-pulse')).not.toBeNull();
    expect(button('gpt-4.1').title).toBe('openai/gpt-4.1');

    click('gpt-4.1');
    expect(onChange).toHaveBeenCalledWith({ providerId: 'a', model: 'openai/gpt-4.1' });
    click('Remove as default');
    expect(onDefault).toHaveBeenCalledWith(null);

    type('model-search', 'zzz');
    expect(container.textContent).toContain('No matching models');
    click('Ollama');
    expect(
      JSON.parse(localStorage.getItem('vesktarn:model-picker-collapsed-providers') ?? '[]'),
    ).toEqual(['o']);
    expect(button('Refresh Ollama')).toBeTruthy();
  });
});
