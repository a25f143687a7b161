import { afterEach, describe, expect, it, vi } from 'vitest';
import { useExtensionLocalModels } from '../../src/models/lists/extension-local-models';
import type { ExtensionRecord } from '../../src/extension-records/records';
import { recordWith } from './runtime-support';

const installed: ExtensionRecord[] = [];

vi.mock('../../src/extension-records/registry-store', async (original) => ({
  ...(await original<typeof import('../../src/extension-records/registry-store')>()),
  listExtensions: async () => installed,
}));

const { refreshContributions } = await import('../../src/extensions/contributions/window-contributions');

const declaring = (id: string, enabled: boolean, models: object[]) => ({
  ...recordWith({ 'models.local': 'granted' }, { id, contributes: { localModels: models } }),
  id,
  enabled,
});

afterEach(() => {
  installed.length = 0;
});

describe('the models extensions run themselves', () => {
  it('are handed to the pickers from every enabled extension after the contributions are collected', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    installed.push(
      declaring('com.example.tiny', true, [{ id: 'tiny', label: 'Tiny', runtime: 'ollama', model: 'tiny:1b' }]),
      declaring('com.example.off', false, [{ id: 'off', label: 'Off', runtime: 'ollama', model: 'off' }]),
      declaring('com.example.mlx', true, [{ id: 'm', label: 'M', runtime: 'mlx', model: 'org/m' }]),
    );
    await refreshContributions();
    expect(useExtensionLocalModels.getState().models).toEqual([
      { runtime: 'ollama', modelId: 'tiny:1b' },
      { runtime: 'mlx', modelId: 'org/m' },
    ]);
    installed.length = 0;
    await refreshContributions();
    expect(useExtensionLocalModels.getState().models).toEqual([]);
  });
});
