import { describe, expect, it } from 'vitest';
import type { InferenceRequest } from '../../src/extensions/runtime/services/model-requests';
import { createExtensionHostApi } from '../../src/extensions/runtime/host-dispatcher';
import type { LocalDownload, LocalModelAccess } from '../../src/extensions/runtime/services/local-models';
import { MemoryContext, apiRefusal, recordWith } from './runtime-support';

const manifest = {
  contributes: {
    localModels: [
      { id: 'tiny', label: 'Tiny', runtime: 'ollama', model: 'tiny:1b', sizeBytes: 1_000 },
      { id: 'plain', label: 'Plain', runtime: 'ollama', model: 'plain' },
    ],
  },
};

interface Machine {
  runtime: boolean;
  answers: boolean;
  installed: string[];
  downloads: Record<string, LocalDownload>;
  started: string[];
  classified: Record<string, unknown>[];
  wanted: string[];
}

function localHost(machine: Partial<Machine>, grants: Record<string, 'granted' | 'denied'> = { 'models.local': 'granted' }) {
  const state: Machine = { runtime: true, answers: true, installed: [], downloads: {}, started: [], classified: [], wanted: [], ...machine };
  const access: LocalModelAccess = {
    runtime: (runtime) => (state.runtime && runtime === 'ollama' ? { providerId: 'ollama-1', baseUrl: 'http://127.0.0.1:11434' } : null),
    installed: async () => {
      if (!state.answers) throw new Error('Cannot connect');
      return state.installed;
    },
    download: (_target, model) => state.downloads[model] ?? null,
    startDownload: async (_target, model) => {
      state.started.push(model);
      state.downloads[model] = { status: 'running', pct: 0 };
    },
    classifierMissing: async (extensionId, model) => {
      if (state.installed.includes(model)) return false;
      state.wanted.push(`${extensionId}:${model}`);
      return true;
    },
    classify: async (input) => {
      state.classified.push(input);
      return { bestCandidateId: 'a' };
    },
  };
  const requests: InferenceRequest[] = [];
  const context = Object.assign(new MemoryContext(recordWith(grants, manifest)), {
    localModels: access,
    inferModel: async (request: InferenceRequest) => {
      requests.push(request);
      return { text: 'hi', reasoning: '', providerId: 'ollama-1', model: request.target?.model ?? '', usage: { inputTokens: 1, outputTokens: 1 }, finishReason: 'stop', source: 'local' as const, configured: true };
    },
  });
  return { api: createExtensionHostApi(context), state, requests };
}

describe('on-device models of an extension', () => {
  it.each([
    ['no runtime', { runtime: false }, 'runtime_missing', 'The on-device runtime for "Tiny" isn\'t set up.'],
    ['a runtime that does not answer', { answers: false }, 'runtime_missing', 'The on-device runtime for "Tiny" isn\'t set up.'],
    ['a download under way', { downloads: { 'tiny:1b': { status: 'running', pct: 0.5 } } }, 'downloading', '"Tiny" is still downloading.'],
    ['no download yet', {}, 'not_downloaded', '"Tiny" isn\'t downloaded yet. Call models.requestLocalModelDownload first.'],
    ['a failed download', { downloads: { 'tiny:1b': { status: 'failed', error: 'disk full' } } }, 'not_downloaded', '"Tiny" isn\'t downloaded yet. Call models.requestLocalModelDownload first.'],
  ])('with %s reports %s and asks the user to act before inference', async (_name, machine, state, message) => {
    const { api, requests } = localHost(machine, { 'models.local': 'granted' });
    expect(await api.call('models.getLocalModelStatus', ['tiny'])).toMatchObject({ id: 'tiny', state });
    expect(await apiRefusal(api.call('models.infer', [{ prompt: 'Hi', localModel: 'tiny' }]))).toEqual({ code: 'USER_ACTION_REQUIRED', message });
    expect(requests).toHaveLength(0);
  });

  it('runs an installed model on its runtime with models.local alone', async () => {
    const { api, requests } = localHost({ installed: ['tiny:1b', 'plain:latest'] });
    expect(await api.call('models.infer', [{ prompt: 'Hi', localModel: 'tiny' }])).toMatchObject({ text: 'hi', metadata: { source: 'local' } });
    expect(requests[0]!.target).toEqual({ providerId: 'ollama-1', model: 'tiny:1b' });
    expect(await api.call('models.listLocalModels', [])).toEqual([
      expect.objectContaining({ id: 'tiny', state: 'ready', sizeBytes: 1_000 }),
      expect.objectContaining({ id: 'plain', state: 'ready', sizeBytes: null }),
    ]);
    // A plain model call still needs models.infer.
    expect(await apiRefusal(api.call('models.infer', [{ prompt: 'Hi' }]))).toEqual({
      code: 'PERMISSION_DENIED',
      message: 'Notes is not allowed to run model requests.',
    });
  });

  it('starts a download once, and not for a model that is there', async () => {
    const { api, state } = localHost({ installed: ['plain'] });
    expect(await api.call('models.requestLocalModelDownload', ['tiny'])).toMatchObject({ state: 'downloading', started: true });
    expect(await api.call('models.installLocalModel', [{ id: 'tiny' }])).toMatchObject({ state: 'downloading', started: false });
    expect(await api.call('models.requestLocalModelDownload', ['plain'])).toMatchObject({ state: 'ready', started: false });
    expect(state.started).toEqual(['tiny:1b']);
    expect(await api.call('models.getLocalModelInstallStatus', ['tiny'])).toEqual({
      id: 'tiny',
      state: 'downloading',
      installed: false,
      download: { status: 'running', pct: 0 },
    });
  });

  it.each([
    ['models.getLocalModelStatus', ['huge'], 'NOT_FOUND', 'No on-device model "huge" is declared in the manifest.'],
    ['models.getLocalModelStatus', [''], 'INVALID_ARGUMENT', 'Pass the ID of an on-device model declared in the manifest.'],
    ['models.classifyLocalText', [{ runtime: 'ollama', input: 'x', candidates: [{ id: 'a', label: 'A' }] }], 'INVALID_ARGUMENT', 'Choose a supported on-device runtime.'],
    ['models.classifyLocalText', [{ input: 'x', candidates: [] }], 'INVALID_ARGUMENT', 'Pass at least one classification option.'],
    ['models.classifyLocalText', [{ input: 'x', candidates: Array.from({ length: 65 }, (_, i) => ({ id: `c${i}`, label: `C${i}` })) }], 'INVALID_ARGUMENT', 'Pass 64 or fewer classification options.'],
  ] as const)('%s %j is refused', async (path, args, code, message) => {
    const { api, state } = localHost({});
    expect(await apiRefusal(api.call(path, args as unknown as unknown[]))).toEqual({ code, message });
    expect(state.classified).toHaveLength(0);
  });

  it('classifies on the on-device runtime, and refuses without models.local', async () => {
    const { api, state } = localHost({});
    const candidates = Array.from({ length: 64 }, (_, i) => ({ id: `c${i}`, label: `C${i}` }));
    expect(await api.call('models.classifyLocalText', [{ input: 'Fix the bug', candidates, hypothesisTemplate: 'About {label}.' }])).toEqual({ bestCandidateId: 'a' });
    expect(state.classified[0]).toMatchObject({ runtime: 'onnx', input: 'Fix the bug', hypothesisTemplate: 'About {label}.' });
    const denied = localHost({}, { 'models.local': 'denied' });
    expect(await apiRefusal(denied.api.call('models.classifyLocalText', [{ input: 'x', candidates: [{ id: 'a', label: 'A' }] }]))).toMatchObject({ code: 'PERMISSION_DENIED' });
    expect(await apiRefusal(denied.api.call('models.listLocalModels', []))).toEqual({
      code: 'PERMISSION_DENIED',
      message: 'Notes is not allowed to use on-device models.',
    });
  });

  it('asks the user to install a classifier model that is not there, and uses it once it is', async () => {
    const machine = localHost({});
    const call = () => machine.api.call('models.classifyLocalText', [{ model: ' acme/nli ', input: 'x', candidates: [{ id: 'a', label: 'A' }] }]);
    expect(await apiRefusal(call())).toEqual({
      code: 'USER_ACTION_REQUIRED',
      message: "acme/nli is not downloaded yet. Install it on the extension's card on the Extensions screen.",
    });
    expect(machine.state.wanted).toEqual(['com.example.notes:acme/nli']);
    expect(machine.state.classified).toHaveLength(0);
    machine.state.installed.push('acme/nli');
    expect(await call()).toEqual({ bestCandidateId: 'a' });
  });
});
