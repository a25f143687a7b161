// The fresh private model of the first-run setup: install, pull and start in the runtime's order,
// the check that the runtime serves the model, and what is stored once it does.
import { describe, expect, it } from 'vitest';
import {
  guidedLevels,
  guidedModel,
  levelLabel,
  recommendedModels,
} from '../../src/models/downloads/recommended-models';
import type { LocalAiStatus } from '../../src/models/local-runtime/local-ai-status';
import {
  downloadProgressLine,
  setUpFreshModel,
  type FreshModelDeps,
} from '../../src/onboarding/model-step/fresh-model-setup';

const LLAMACPP_FILE = 'unsloth/gemma-4-E2B-it-GGUF/gemma-4-E2B-it-Q4_K_M.gguf';

function status(
  running: boolean,
  models: string[],
  hasBinary: boolean,
  type = 'openai',
  endpoint = 'http://127.0.0.1:11454',
): LocalAiStatus {
  return {
    has_binary: hasBinary,
    services: [{ name: 'Local', provider_type: type, running, endpoint, models }],
  };
}

/** Deps that log each step; `detect` answers the given statuses in turn. */
function recordingDeps(statuses: LocalAiStatus[]) {
  const steps: string[] = [];
  const records: unknown[] = [];
  const deps: FreshModelDeps = {
    detect: async () => {
      steps.push('detect');
      return statuses.shift() as LocalAiStatus;
    },
    install: async () => steps.push('install'),
    pull: async (model) => steps.push(`pull ${model}`),
    start: async () => steps.push('start'),
    ensureProvider: async (provider) => {
      steps.push(`provider ${provider.name} ${provider.type} ${provider.baseUrl}`);
      return { id: 'p1' };
    },
    storeFirstModel: async (choice) => void steps.push(`default ${choice.providerId} ${choice.model}`),
    record: async (_status, update) => void records.push(update),
    progress: (text) => steps.push(`"${text}"`),
  };
  return { deps, steps, records };
}

describe('a fresh private model', () => {
  it('installs a missing llama.cpp, pulls the model, starts it and makes the model the default', async () => {
    const { deps, steps, records } = recordingDeps([
      status(false, [], false),
      status(true, [LLAMACPP_FILE], true),
    ]);
    const choice = await setUpFreshModel('llamacpp', LLAMACPP_FILE, deps);
    expect(choice).toEqual({ providerId: 'p1', model: LLAMACPP_FILE });
    expect(steps).toEqual([
      '"Preparing your local model..."',
      'detect',
      'install',
      '"Downloading your model..."',
      `pull ${LLAMACPP_FILE}`,
      '"Getting your model ready..."',
      'start',
      'detect',
      'provider Local AI - LLaMA.cpp openai http://127.0.0.1:11454',
      `default p1 ${LLAMACPP_FILE}`,
    ]);
    expect(records).toEqual([
      {
        runtime: 'llamacpp',
        source: 'onboarding_setup',
        installState: 'installed',
        runtimeState: 'running',
        desiredState: 'running',
        autostart: true,
        selectedModel: LLAMACPP_FILE,
      },
    ]);
  });

  it('starts Ollama before pulling and installs nothing when its program is there', async () => {
    const ollama = (running: boolean, models: string[]) =>
      status(running, models, true, 'ollama', 'http://localhost:11434/');
    const { deps, steps } = recordingDeps([ollama(false, []), ollama(true, ['gemma4:latest'])]);
    await setUpFreshModel('ollama', 'gemma4:latest', deps);
    expect(steps.filter((step) => !step.startsWith('"'))).toEqual([
      'detect',
      'start',
      'pull gemma4:latest',
      'detect',
      'provider Local AI - Ollama ollama http://127.0.0.1:11434',
      'default p1 gemma4:latest',
    ]);
  });

  it('matches a llama.cpp model listed under its hub address', async () => {
    const listed = `https://huggingface.co/unsloth/gemma-4-E2B-it-GGUF/resolve/main/gemma-4-E2B-it-Q4_K_M.gguf`;
    const { deps } = recordingDeps([status(true, [], true), status(true, [listed], true)]);
    expect((await setUpFreshModel('llamacpp', LLAMACPP_FILE, deps)).model).toBe(listed);
  });

  it('stores nothing when the runtime does not serve the model afterwards', async () => {
    const { deps, steps, records } = recordingDeps([status(true, [], true), status(true, ['other.gguf'], true)]);
    await expect(setUpFreshModel('llamacpp', LLAMACPP_FILE, deps)).rejects.toThrow(
      'The model finished downloading, but it is not ready yet. Restart Vesk Tarn and try again.',
    );
    expect(steps.some((step) => step.startsWith('provider') || step.startsWith('default'))).toBe(false);
    expect(records).toEqual([]);
  });

  it('stops at a failed pull without starting the runtime', async () => {
    const { deps, steps } = recordingDeps([status(false, [], true)]);
    deps.pull = () => Promise.reject(new Error('Failed to download model: HTTP 404'));
    await expect(setUpFreshModel('llamacpp', LLAMACPP_FILE, deps)).rejects.toThrow(
      'Failed to download model: HTTP 404',
    );
    expect(steps).not.toContain('start');
  });

  it.each([
    [{ jobId: 'j', status: 'running', pct: 0.421 }, 'Downloading your model... 42%'],
    [{ jobId: 'j', status: 'running' }, 'Downloading your model... 35%'],
    [{ jobId: 'j', status: 'failed', error: 'Disk full' }, 'Disk full'],
  ] as const)('a download event %o reads %s', (event, line) => {
    expect(downloadProgressLine(event)).toBe(line);
  });
});

describe('the guided choice', () => {
  const llamacpp = recommendedModels('llamacpp');

  it.each([
    [1, 'Light', 'Llama 3.2'],
    [2, 'Fast', 'Granite 4'],
    [3, 'Balanced', 'Gemma 4'],
    [4, 'Max', 'Qwen 3.6 27B'],
  ])('level %i (%s) picks %s', (level, label, model) => {
    expect(levelLabel(level, guidedLevels(llamacpp))).toBe(label);
    expect(guidedModel(llamacpp, level).label).toBe(model);
  });

  it('fills in missing values and breaks ties by size in the level\'s direction', () => {
    const bare = [
      { id: 'small', label: 'Small', size: '', detail: '', sizeGb: 2 },
      { id: 'large', label: 'Large', size: '', detail: '', sizeGb: 2 },
      { id: 'unknown', label: 'Unknown', size: '', detail: '' },
    ];
    expect(guidedLevels(bare)).toBe(4);
    expect(guidedModel(bare, 1).id).toBe('small');
    expect(guidedModel(bare, 4).id).toBe('unknown');
    expect(levelLabel(5, 6)).toBe('Strong');
  });
});
