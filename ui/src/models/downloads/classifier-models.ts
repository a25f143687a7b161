// The on-device classifier's models: whether one is installed, the models extensions asked for,
// and installing one with progress from the backend's download events.
import { create } from 'zustand';
import { errorMessage, invoke, listen } from '../../lib/backend';
import { type DownloadProgressEvent, MODEL_DOWNLOAD_EVENT } from './download-commands';

interface ManagedLocalModelStatus {
  runtime: 'onnx';
  model: string;
  installed: boolean;
  path: string | null;
  message: string | null;
}

declare module '../../lib/commands' {
  interface BackendCommands {
    get_managed_local_model_status: { args: { input: { runtime: 'onnx'; model: string } }; result: ManagedLocalModelStatus };
    start_managed_local_model_download: { args: { input: { jobId: string; runtime: 'onnx'; model: string } }; result: void };
  }
}

export type ClassifierInstall =
  | { state: 'missing' }
  | { state: 'downloading'; jobId: string; pct: number }
  | { state: 'installed' }
  | { state: 'failed'; error: string };

interface ClassifierModelsState {
  /** The models each extension asked to classify with before they were installed, by extension id. */
  wanted: Record<string, string[]>;
  installs: Record<string, ClassifierInstall>;
}

export const useClassifierModels = create<ClassifierModelsState>(() => ({ wanted: {}, installs: {} }));

const setInstall = (model: string, install: ClassifierInstall) =>
  useClassifierModels.setState((state) => ({ installs: { ...state.installs, [model]: install } }));

export async function classifierModelInstalled(model: string): Promise<boolean> {
  return (await invoke('get_managed_local_model_status', { input: { runtime: 'onnx', model } })).installed;
}

/** Remembers that the extension needs `model`, so its card offers to install it. */
export function wantClassifierModel(extensionId: string, model: string): void {
  useClassifierModels.setState((state) => {
    const current = state.wanted[extensionId] ?? [];
    if (current.includes(model)) return state;
    return {
      wanted: { ...state.wanted, [extensionId]: [...current, model] },
      installs: state.installs[model] ? state.installs : { ...state.installs, [model]: { state: 'missing' } },
    };
  });
}

function applyProgress(event: DownloadProgressEvent): void {
  const entry = Object.entries(useClassifierModels.getState().installs).find(
    ([, install]) => install.state === 'downloading' && install.jobId === event.jobId,
  );
  if (!entry) return;
  const [model, install] = entry;
  if (event.status === 'completed') {
    void classifierModelInstalled(model)
      .then((installed) => setInstall(model, installed ? { state: 'installed' } : { state: 'failed', error: `${model} is not downloaded yet.` }))
      .catch((error: unknown) => setInstall(model, { state: 'failed', error: errorMessage(error) }));
  } else if (event.status === 'failed' || event.status === 'canceled') {
    setInstall(model, { state: 'failed', error: event.error ?? event.message ?? 'Download failed.' });
  } else if (install.state === 'downloading') {
    setInstall(model, { ...install, pct: event.pct ?? install.pct });
  }
}

let following: Promise<unknown> | undefined;

/** Starts the model's download; its progress and outcome show in `installs`. */
export async function installClassifierModel(model: string): Promise<void> {
  following ??= listen<DownloadProgressEvent>(MODEL_DOWNLOAD_EVENT, applyProgress).catch((error: unknown) => {
    following = undefined;
    throw error;
  });
  await following;
  const jobId = `classifier-${crypto.randomUUID()}`;
  setInstall(model, { state: 'downloading', jobId, pct: 0 });
  try {
    await invoke('start_managed_local_model_download', { input: { jobId, runtime: 'onnx', model } });
  } catch (error) {
    setInstall(model, { state: 'failed', error: errorMessage(error) });
  }
}
