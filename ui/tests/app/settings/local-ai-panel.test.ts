import { describe, expect, it } from 'vitest';
import {
  availableActions,
  installProgress,
  modelSizeText,
  runtimeStateText,
} from '../../../src/app/settings/local-ai-panel';
import type { ManagedServiceSnapshot } from '../../../src/models/managed-service-rows';

const snapshot = (fields: Partial<ManagedServiceSnapshot>) =>
  ({ install_state: 'installed', runtime_state: 'stopped', last_error: null, ...fields }) as ManagedServiceSnapshot;

describe('the local AI panel', () => {
  it.each([
    [snapshot({ install_state: 'not_installed' }), 'Not installed', ['install']],
    [snapshot({}), 'Stopped', ['start']],
    [snapshot({ runtime_state: 'running' }), 'Running', ['restart', 'stop']],
    [
      snapshot({ runtime_state: 'error', last_error: 'LLaMA.cpp is already running outside Tarn.' }),
      'LLaMA.cpp is already running outside Tarn.',
      ['start'],
    ],
  ])('shows %#: its state and the actions that fit', (state, text, actions) => {
    expect(runtimeStateText(state)).toBe(text);
    expect(availableActions(state)).toEqual(actions);
  });

  it('follows only the llama.cpp install, as a bounded percentage', () => {
    expect(
      installProgress({ service_id: 'local-ai-llamacpp', stage: 'download', progress: 0.305, message: 'Downloading local AI... 50%' }),
    ).toEqual({ percent: 31, message: 'Downloading local AI... 50%' });
    expect(installProgress({ service_id: 'local-ai-llamacpp', stage: 'install', progress: 7, message: 'Local AI is ready' })?.percent).toBe(100);
    expect(installProgress({ service_id: 'local-ai-ollama', stage: 'download', progress: 0.2, message: 'x' })).toBeNull();
    expect(installProgress({ stage: 'download', progress: 0.2, message: 'x' })).toBeNull();
  });

  it('writes model sizes in megabytes or gigabytes', () => {
    expect(modelSizeText(null)).toBe('size unknown');
    expect(modelSizeText(4)).toBe('1 MB');
    expect(modelSizeText(700 * 1024 ** 2)).toBe('700 MB');
    expect(modelSizeText(2.5 * 1024 ** 3)).toBe('2.5 GB');
  });
});
