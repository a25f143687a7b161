// The installer in a page with a bridge that answers like the backend's download commands.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useDownloadJobs } from '../../src/models/downloads/download-jobs';
import { ModelInstaller } from '../../src/models/downloads/ModelInstaller';
import { TestScreen } from '../support/dom';
import { installFakeBridge, type FakeBridge } from '../support/fake-bridge';

let backend: FakeBridge;
let screen: TestScreen;

beforeEach(() => {
  localStorage.clear();
  useDownloadJobs.setState({ jobs: [] });
  backend = installFakeBridge();
  backend.commands.set('start_model_download', () => null);
  backend.commands.set('pause_model_download', () => null);
  screen = new TestScreen();
});

afterEach(() => {
  screen.unmount();
  backend.uninstall();
});

describe('the model installer', () => {
  it('downloads the recommended model and shows its progress and controls', async () => {
    screen.render(<ModelInstaller providerId="p" runtime="llamacpp" baseUrl="http://127.0.0.1:11454" />);
    const picked = screen.container.querySelector<HTMLInputElement>('input[type="radio"]:checked')!;
    expect(picked.value).toBe('unsloth/gemma-4-E2B-it-GGUF/gemma-4-E2B-it-Q4_K_M.gguf');

    screen.click('Download');
    await screen.settle();
    expect(screen.text).toContain('Download started. Progress and controls are right here.');
    const start = backend.calls.find((call) => call.cmd === 'start_model_download');
    expect((start?.args.input as { modelId: string }).modelId).toBe(picked.value);

    const jobId = useDownloadJobs.getState().jobs[0]!.id;
    act(() =>
      useDownloadJobs.getState().applyProgress({
        jobId, status: 'running', pct: 0.4, bytes: 2 * 1024 * 1024, totalBytes: 5 * 1024 * 1024,
      }),
    );
    expect(screen.text).toContain('2.0 MB / 5.0 MB');
    expect(screen.text).toContain('Downloading');
    expect(screen.container.querySelector('progress')!.value).toBe(0.4);
    screen.click('Pause');
    await screen.settle();
    expect(screen.text).toContain('Paused');
    expect(screen.button('Resume')).toBeTruthy();

    act(() => useDownloadJobs.getState().applyProgress({ jobId, status: 'completed', pct: 1 }));
    await screen.settle();
    expect(screen.text).toContain('Download finished. The model is ready to use.');
    expect(screen.button('Remove')).toBeTruthy();
  });

  it('offers no downloads for MLX, which no service of this program runs here', () => {
    screen.render(<ModelInstaller providerId="m" runtime="mlx" baseUrl="http://127.0.0.1:11973" />);
    expect(screen.text).toBe(
      'Downloads are only available for the MLX service installed and managed by Tarn.',
    );
  });
});
