// On-device models for extensions through the window's local runtime layer: the configured Ollama
// provider, its model list, the model download jobs the model installer shows, and the
// classifier's models, which the extension's card offers to install.
import { invoke, invokeUnlisted } from '../../../lib/backend';
import { classifierModelInstalled, wantClassifierModel } from '../../../models/downloads/classifier-models';
import { followDownloadProgress, modelKey, useDownloadJobs } from '../../../models/downloads/download-jobs';
import { useProvidersStore } from '../../../models/providers/providers-store';
import type { LocalModelAccess, LocalRuntimeTarget } from './local-models';

const jobOf = (target: LocalRuntimeTarget, model: string) =>
  [...useDownloadJobs.getState().jobs]
    .reverse()
    .find((job) => job.providerId === target.providerId && modelKey(job) === modelKey({ providerType: 'ollama', modelId: model }));

export const windowLocalModels: LocalModelAccess = {
  runtime(runtime) {
    // The only on-device runtime this platform runs for extensions.
    if (runtime !== 'ollama') return null;
    const provider = useProvidersStore.getState().providers.find((candidate) => candidate.type === 'ollama' && !candidate.hidden);
    return provider ? { providerId: provider.id, baseUrl: provider.baseUrl } : null;
  },
  installed: (target) => invoke('list_ollama_models', { baseUrl: target.baseUrl }),
  download(target, model) {
    const job = jobOf(target, model);
    return job ? { status: job.status, pct: job.pct, bytes: job.bytes, totalBytes: job.totalBytes, error: job.error } : null;
  },
  async startDownload(target, model) {
    await followDownloadProgress().catch(() => undefined);
    await useDownloadJobs.getState().enqueue({ providerId: target.providerId, providerType: 'ollama', baseUrl: target.baseUrl, modelId: model });
  },
  async classifierMissing(extensionId, model) {
    // A model id the status cannot read is left to the classifier, which answers why.
    const installed = await classifierModelInstalled(model).catch(() => true);
    if (!installed) wantClassifierModel(extensionId, model);
    return !installed;
  },
  classify: (input) => invokeUnlisted('classify_managed_local_text', { input }),
};
