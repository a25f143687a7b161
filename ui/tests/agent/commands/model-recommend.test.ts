// "/model recommend": the recommended model for the detected runtime, its status and the
// installed models.
import { describe, expect, it } from 'vitest';
import { recommendLocalModel } from '../../../src/agent/commands/model-recommend';
import type { LocalAiStatus } from '../../../src/models/local-runtime/local-ai-status';

const status: LocalAiStatus = {
  services: [],
  has_binary: true,
  default_provider_type: 'llamacpp',
  hardware: { cpu_name: 'Test CPU', memory_gb: 15.5, gpu_names: [] },
};

describe('recommending a local model', () => {
  it('names the recommended model, the status and each installed model with its size', async () => {
    const answer = await recommendLocalModel({
      detect: async () => status,
      listModels: async () => ({
        provider_type: 'llamacpp',
        models: [
          { id: 'org/big.gguf', size_bytes: 12 * 1024 ** 3, path: null },
          { id: 'org/mid.gguf', size_bytes: 3.25 * 1024 ** 3, path: null },
          { id: 'org/tiny.gguf', size_bytes: 200 * 1024 ** 2, path: null },
          { id: 'org/unknown.gguf', size_bytes: null, path: null },
        ],
      }),
    });
    expect(answer).toBe(
      [
        'Gemma 4 is the best default for this computer.',
        'Recommended Download size: 3.15 GB.',
        '',
        'Service: Local AI',
        'State: Not running',
        'Engine: Installed',
        'Models: 4 installed',
        'Computer: Test CPU - 16 GB memory - No GPU detected',
        '',
        'Installed local models',
        '- org/big.gguf (12 GB)',
        '- org/mid.gguf (3.3 GB)',
        '- org/tiny.gguf',
        '- org/unknown.gguf',
      ].join('\n'),
    );
  });

  it('says how to install one when none is installed, and leaves the list out when unknown', async () => {
    const none = await recommendLocalModel({
      detect: async () => ({ ...status, default_provider_type: 'ollama' }),
      listModels: async () => ({ provider_type: 'ollama', models: [] }),
    });
    expect(none.split('\n').slice(0, 2)).toEqual([
      'Gemma 4 is the best default for this computer.',
      'A strong everyday model for tools and reasoning. Download size: 9.6 GB.',
    ]);
    expect(none.endsWith(
      'No local models are installed yet. Use `/model install` to install the recommended model.',
    )).toBe(true);
    const unknown = await recommendLocalModel({
      detect: async () => status,
      listModels: async () => {
        throw new Error('no runtime');
      },
    });
    expect(unknown).not.toContain('Installed local models');
    expect(unknown).not.toContain('Models:');
  });
});
