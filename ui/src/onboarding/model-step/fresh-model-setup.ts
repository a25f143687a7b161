// Setting up a fresh private model: the runtime installed when it is missing, the model pulled and
// the runtime started (llama.cpp pulls first, the others start first), then checked, and the
// runtime added as the provider of the first model.
import type { DownloadProgressEvent } from '../../models/downloads/download-commands';
import { hubFileKey } from '../../models/downloads/install-id';
import type { LocalAiStatus, LocalServiceStatus } from '../../models/local-runtime/local-ai-status';
import type { ManagedRecordUpdate } from '../../models/local-runtime/managed-record';
import {
  MANAGED_LOCAL_RUNTIMES,
  sameLocalAddress,
  type ManagedRuntimeDefinition,
} from '../../models/local-runtime/runtime-definitions';
import type { ModelChoice } from '../../models/lists/model-selection';
import type { LocalRuntime, ProviderType } from '../../models/providers/provider-types';

export const PREPARING = 'Preparing your local model...';
export const DOWNLOADING = 'Downloading your model...';
export const GETTING_READY = 'Getting your model ready...';
export const NOT_READY_YET =
  'The model finished downloading, but it is not ready yet. Restart Vesk Tarn and try again.';

export interface FreshModelDeps {
  detect(): Promise<LocalAiStatus>;
  install(): Promise<unknown>;
  pull(model: string): Promise<unknown>;
  start(): Promise<unknown>;
  /** The provider of the runtime's address, added when there is none. */
  ensureProvider(provider: { name: string; type: ProviderType; baseUrl: string }): Promise<{ id: string }>;
  storeFirstModel(choice: ModelChoice): Promise<void>;
  record(status: LocalAiStatus, update: ManagedRecordUpdate): Promise<void>;
  progress(text: string): void;
}

function runtimeService(
  status: LocalAiStatus,
  runtime: ManagedRuntimeDefinition,
): LocalServiceStatus | undefined {
  return (status.services ?? []).find(
    (service) =>
      service.provider_type === runtime.serviceType && sameLocalAddress(service.endpoint, runtime.baseUrl),
  );
}

/** The name the runtime's service lists the model under, if it does. */
function listedModel(runtime: LocalRuntime, service: LocalServiceStatus | undefined, model: string) {
  const same =
    runtime === 'llamacpp'
      ? (listed: string) => hubFileKey(listed) === hubFileKey(model)
      : (listed: string) => listed === model;
  return service?.running ? service.models.find(same) : undefined;
}

export async function setUpFreshModel(
  runtime: LocalRuntime,
  model: string,
  deps: FreshModelDeps,
): Promise<ModelChoice> {
  const definition = MANAGED_LOCAL_RUNTIMES[runtime];
  deps.progress(PREPARING);
  const before = await deps.detect();
  if (!runtimeService(before, definition)?.running && !before.has_binary) await deps.install();
  const pull = async () => {
    deps.progress(DOWNLOADING);
    await deps.pull(model);
  };
  if (runtime === 'llamacpp') {
    await pull();
    deps.progress(GETTING_READY);
    await deps.start();
  } else {
    await deps.start();
    await pull();
  }
  const after = await deps.detect();
  const served = listedModel(runtime, runtimeService(after, definition), model);
  if (!served) throw new Error(NOT_READY_YET);
  const provider = await deps.ensureProvider({
    name: definition.name,
    type: definition.serviceType,
    baseUrl: definition.baseUrl,
  });
  const choice = { providerId: provider.id, model: served };
  await deps.storeFirstModel(choice);
  await deps.record(after, {
    runtime,
    source: 'onboarding_setup',
    installState: 'installed',
    runtimeState: 'running',
    desiredState: 'running',
    autostart: true,
    selectedModel: served,
  });
  return choice;
}

/** "Downloading your model... {p}%" (35 % when the event has no fraction), or the failure. */
export function downloadProgressLine(event: DownloadProgressEvent): string {
  if (event.status === 'failed') return event.error ?? DOWNLOADING;
  return `${DOWNLOADING} ${Math.round((event.pct ?? 0.35) * 100)}%`;
}
