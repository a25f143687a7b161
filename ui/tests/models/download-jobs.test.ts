// The download job store against a bridge that answers like the backend's download commands.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  DOWNLOADS_STORAGE_KEY,
  followDownloadProgress,
  loadStoredJobs,
  modelKey,
  useDownloadJobs,
} from '../../src/models/downloads/download-jobs';
import { formatBytes, progressText, statusWord } from '../../src/models/downloads/job-text';
import { installFakeBridge, type FakeBridge } from '../support/fake-bridge';

let backend: FakeBridge;
/** Job ids the fake backend holds, as its registry would. */
let registered: Set<string>;
const store = () => useDownloadJobs.getState();
const request = (modelId: string, providerId = 'p1') => ({
  providerId,
  providerType: 'llamacpp' as const,
  baseUrl: 'http://127.0.0.1:11454',
  modelId,
});

beforeEach(() => {
  localStorage.clear();
  useDownloadJobs.setState({ jobs: [] });
  backend = installFakeBridge();
  registered = new Set();
  backend.commands.set('start_model_download', (args) => {
    const input = args.input as { jobId: string; modelId: string };
    if (input.modelId === 'refused/model/x.gguf') throw 'refused by the backend';
    registered.add(input.jobId);
    return null;
  });
  const steer = (args: Record<string, unknown>) => {
    if (!registered.has(String(args.jobId))) throw `No active download for job ${String(args.jobId)}`;
    return null;
  };
  backend.commands.set('pause_model_download', steer);
  backend.commands.set('resume_model_download', steer);
  backend.commands.set('cancel_model_download', () => null);
});

afterEach(() => backend.uninstall());

describe('download jobs', () => {
  it('start as running and follow the progress events, keeping fields an event leaves out', async () => {
    await followDownloadProgress();
    const job = await store().enqueue(request('org/repo/m.gguf'));
    expect(job.status).toBe('running');

    backend.emit('model-download:progress', {
      jobId: job.id, status: 'running', pct: 0.5, bytes: 1536, totalBytes: 3 * 1024 * 1024, currentFile: 'm.gguf',
    });
    backend.emit('model-download:progress', { jobId: job.id, status: 'running', message: 'Downloading model' });
    await Promise.resolve();
    const followed = store().jobs[0]!;
    expect(followed.pct).toBe(0.5);
    expect(progressText(followed)).toBe('1.5 KB / 3.0 MB');
    expect(statusWord(followed)).toBe('Downloading');

    backend.emit('model-download:progress', { jobId: job.id, status: 'completed', pct: 1 });
    await Promise.resolve();
    expect(statusWord(store().jobs[0]!)).toBe('Ready');
  });

  it('refuse a second active job of the same model and provider', async () => {
    await store().enqueue(request('org/repo/m.gguf'));
    await expect(store().enqueue(request('https://huggingface.co/org/repo/m.gguf/'))).rejects.toThrow(
      'https://huggingface.co/org/repo/m.gguf/ is already downloading for this provider. Pause, resume, or cancel the existing job instead.',
    );
    await expect(store().enqueue(request('org/repo/m.gguf', 'p2'))).resolves.toMatchObject({ status: 'running' });
  });

  it('mark a start the backend refuses as failed with its error', async () => {
    const job = await store().enqueue(request('refused/model/x.gguf'));
    expect(job.status).toBe('failed');
    expect(job.error).toBe('refused by the backend');
  });

  it('come back paused after a restart and start again when the backend no longer knows them', async () => {
    const job = await store().enqueue(request('org/repo/m.gguf'));
    const saved = JSON.parse(localStorage.getItem(DOWNLOADS_STORAGE_KEY)!);
    expect(saved.version).toBe(1);
    expect(saved.jobs[0]).not.toHaveProperty('pct');

    // A restart: the page reads the jobs again and the backend's registry is empty.
    registered.clear();
    useDownloadJobs.setState({ jobs: loadStoredJobs() });
    expect(store().jobs[0]).toMatchObject({ id: job.id, status: 'paused' });

    await store().resume(job.id);
    expect(store().jobs[0]!.status).toBe('running');
    const starts = backend.calls.filter((call) => call.cmd === 'start_model_download');
    expect(starts.map((call) => (call.args.input as { jobId: string }).jobId)).toEqual([job.id, job.id]);
  });

  it('cancel asks the backend and removes the job', async () => {
    const job = await store().enqueue(request('org/repo/m.gguf'));
    await store().cancel(job.id);
    expect(store().jobs).toEqual([]);
    expect(backend.calls.some((call) => call.cmd === 'cancel_model_download')).toBe(true);
  });

  it('compare hub models without the hub address and trailing slashes, Ollama names as given', () => {
    expect(modelKey({ providerType: 'mlx', modelId: 'https://huggingface.co/org/m/' })).toBe('org/m');
    expect(modelKey({ providerType: 'ollama', modelId: 'llama3.2 ' })).toBe('llama3.2 ');
  });

  it.each([
    [512, '512 B'],
    [1536, '1.5 KB'],
    [5 * 1024 * 1024, '5.0 MB'],
    [3 * 1024 * 1024 * 1024, '3.00 GB'],
  ])('write %i bytes as %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});
