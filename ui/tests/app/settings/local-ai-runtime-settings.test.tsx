// The Local AI runtime settings form: its drafts become the record the backend saves, a refused
// save shows the backend's error and keeps the saved settings.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act } from 'react';
import { LocalAiRuntimeSettingsForm } from '../../../src/app/settings/LocalAiRuntimeSettingsForm';
import {
  type OllamaRuntimeSettings,
  type RuntimeSettingsDraft,
  draftOf,
  settingsOf,
} from '../../../src/models/local-runtime/runtime-settings';
import { TestScreen } from '../../support/dom';
import { type FakeBridge, installFakeBridge } from '../../support/fake-bridge';

const UNSET: OllamaRuntimeSettings = {
  context_length: null,
  flash_attention: null,
  kv_cache_type: null,
  keep_alive: null,
  max_loaded_models: null,
  num_parallel: null,
};
const BLANK = draftOf(UNSET);

describe('the runtime settings record', () => {
  it.each<[Partial<RuntimeSettingsDraft>, Partial<OllamaRuntimeSettings> | Record<string, unknown>]>([
    [{}, {}],
    [{ context_length: ' 8192 ' }, { context_length: 8192 }],
    [{ context_length: '8k' }, { context_length: '8k' }],
    [{ num_parallel: '-1' }, { num_parallel: '-1' }],
    [{ max_loaded_models: '2' }, { max_loaded_models: 2 }],
    [{ flash_attention: 'on' }, { flash_attention: true }],
    [{ flash_attention: 'off' }, { flash_attention: false }],
    [{ kv_cache_type: 'q8_0' }, { kv_cache_type: 'q8_0' }],
    [{ keep_alive: '  10m ' }, { keep_alive: '10m' }],
    [{ keep_alive: '   ' }, {}],
  ])('the draft %j saves %j', (typed, expected) => {
    expect(settingsOf({ ...BLANK, ...typed })).toEqual({ ...UNSET, ...expected });
  });

  it('shows saved settings as they were saved', () => {
    const saved: OllamaRuntimeSettings = {
      context_length: 4096,
      flash_attention: false,
      kv_cache_type: 'f16',
      keep_alive: '5m',
      max_loaded_models: 1,
      num_parallel: 3,
    };
    expect(settingsOf(draftOf(saved))).toEqual(saved);
  });
});

describe('the runtime settings form', () => {
  let backend: FakeBridge;
  let screen: TestScreen;
  let saved: OllamaRuntimeSettings;

  beforeEach(() => {
    backend = installFakeBridge();
    saved = { ...UNSET, context_length: 2048 };
    backend.commands.set('get_local_ai_runtime_settings', () => saved);
    backend.commands.set('set_local_ai_runtime_settings', (args) => {
      const settings = args.settings as Record<string, unknown>;
      if (typeof settings.context_length === 'string') {
        throw new Error('settings.context_length: expected an unsigned integer');
      }
      saved = { ...UNSET, ...settings } as OllamaRuntimeSettings;
      return saved;
    });
    screen = new TestScreen();
  });

  afterEach(() => {
    screen.unmount();
    backend.uninstall();
  });

  const field = (name: string) => screen.container.querySelector<HTMLInputElement>(`[name="${name}"]`)!;
  const submit = () => act(() => screen.container.querySelector('form')!.requestSubmit());

  it('saves a changed context length', async () => {
    screen.render(<LocalAiRuntimeSettingsForm />);
    await screen.settle();
    expect(field('context_length').value).toBe('2048');
    screen.type('context_length', '16384');
    submit();
    await screen.settle();
    expect(saved.context_length).toBe(16384);
    expect(screen.text).toContain('Saved. The settings apply when the runtime next starts.');
  });

  it('shows the refusal of a bad value and saves nothing', async () => {
    screen.render(<LocalAiRuntimeSettingsForm />);
    await screen.settle();
    screen.type('context_length', 'lots');
    submit();
    await screen.settle();
    expect(saved.context_length).toBe(2048);
    expect(screen.container.querySelector('[role="alert"]')?.textContent).toContain(
      'settings.context_length: expected an unsigned integer',
    );
    expect(field('context_length').value).toBe('lots');
  });
});
