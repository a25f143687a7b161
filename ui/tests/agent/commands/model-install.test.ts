// "/model install": which model a request names, and the pull, restart and answer that follow.
import { describe, expect, it } from 'vitest';
import { chooseModelToInstall, installLocalModel } from '../../../src/agent/commands/model-install';

describe('the model a /model install names', () => {
  it.each([
    ['', 'unsloth/gemma-4-E2B-it-GGUF/gemma-4-E2B-it-Q4_K_M.gguf', 'Gemma 4'],
    ['  ', 'unsloth/gemma-4-E2B-it-GGUF/gemma-4-E2B-it-Q4_K_M.gguf', 'Gemma 4'],
    ['llama 3.2', 'bartowski/Llama-3.2-3B-Instruct-GGUF/Llama-3.2-3B-Instruct-Q4_K_M.gguf', 'Llama 3.2'],
    [
      'UNSLOTH/gpt-oss-20b-GGUF/gpt-oss-20b-Q4_K_M.gguf',
      'unsloth/gpt-oss-20b-GGUF/gpt-oss-20b-Q4_K_M.gguf',
      'GPT-OSS 20B',
    ],
    ['org/repo/other.gguf', 'org/repo/other.gguf', undefined],
  ])('%j is %s', (request, id, label) => {
    expect(chooseModelToInstall('llamacpp', request)).toEqual(label ? expect.objectContaining({ id, label }) : { id });
  });
});

describe('installing a local model', () => {
  it('pulls it, restarts the runtime and names it with the status', async () => {
    const steps: string[] = [];
    const answer = await installLocalModel(
      {
        async pull(model) {
          steps.push(`pull ${model}`);
        },
        async restart() {
          steps.push('restart');
          return 'Service: Local AI\nState: Running';
        },
      },
      'llamacpp',
      'gemma 4',
    );
    expect(steps).toEqual(['pull unsloth/gemma-4-E2B-it-GGUF/gemma-4-E2B-it-Q4_K_M.gguf', 'restart']);
    expect(answer).toBe('Installed Gemma 4.\n\nService: Local AI\nState: Running');
  });

  it('restarts nothing when the pull fails, and passes its error on', async () => {
    const steps: string[] = [];
    const install = installLocalModel(
      {
        async pull() {
          throw new Error('Download failed: 404 Not Found');
        },
        async restart() {
          steps.push('restart');
          return '';
        },
      },
      'llamacpp',
      'org/repo/missing.gguf',
    );
    await expect(install).rejects.toThrow('Download failed: 404 Not Found');
    expect(steps).toEqual([]);
  });
});
