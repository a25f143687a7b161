import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  loadEndpointOverrides,
  modelEndpoints,
  overrideModelEndpoints,
} from '../../src/models/endpoints';
import { installFakeIpc } from '../tools/fake-ipc';

afterEach(() => {
  overrideModelEndpoints();
  delete window.__TARN_IPC__;
  vi.restoreAllMocks();
});

describe('endpoint overrides from the backend', () => {
  it('takes the known addresses given as non-empty texts', async () => {
    installFakeIpc().commands.set('interface_endpoint_overrides', () => ({
      assetServer: 'http://127.0.0.1:4100',
      openaiApi: 7,
      anthropicApi: '',
      somethingElse: 'http://127.0.0.1:1',
    }));
    await loadEndpointOverrides();
    expect(modelEndpoints()).toMatchObject({
      assetServer: 'http://127.0.0.1:4100',
      openaiApi: 'https://api.openai.com',
      anthropicApi: 'https://api.anthropic.com',
    });
    expect(modelEndpoints()).not.toHaveProperty('somethingElse');
  });

  it.each([
    ['a backend without the command', undefined],
    ['a failing command', 'bridge closed'],
  ])('keeps the defaults with %s', async (_, failure) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const ipc = installFakeIpc();
    if (failure) {
      ipc.commands.set('interface_endpoint_overrides', () => {
        throw failure;
      });
    }
    await loadEndpointOverrides();
    expect(modelEndpoints().assetServer).toBe('https://assets.vesktarn.app');
  });
});
