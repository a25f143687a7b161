// "/model recommend": the runtime's recommended model, the runtime's status and what is
// installed.
import { defaultModel } from '../../models/downloads/recommended-models';
import type { LocalManagedModel } from '../../models/local-runtime/local-ai-commands';
import type { LocalAiStatus } from '../../models/local-runtime/local-ai-status';
import { localAiStatusText, type AiCommandDeps } from './ai-command';

const NO_MODELS =
  'No local models are installed yet. Use `/model install` to install the recommended model.';

function sizeText(bytes: number | null): string {
  if (bytes === null) return '';
  const gigabytes = bytes / 1024 ** 3;
  if (gigabytes < 1) return '';
  return ` (${gigabytes < 10 ? gigabytes.toFixed(1) : Math.round(gigabytes)} GB)`;
}

function installedText(models: readonly LocalManagedModel[]): string {
  if (models.length === 0) return NO_MODELS;
  return ['Installed local models', ...models.map((model) => `- ${model.id}${sizeText(model.size_bytes)}`)].join(
    '\n',
  );
}

export async function recommendLocalModel(
  deps: Pick<AiCommandDeps, 'detect' | 'listModels'>,
): Promise<string> {
  const status: LocalAiStatus = await deps.detect();
  const model = defaultModel(status.default_provider_type ?? 'llamacpp');
  const installed = await deps.listModels().then(
    (list) => list.models,
    () => null,
  );
  return [
    `${model.label} is the best default for this computer.`,
    `${model.summary ?? model.detail} Download size: ${model.size}.`,
    '',
    localAiStatusText(status, installed?.length ?? null),
    ...(installed === null ? [] : ['', installedText(installed)]),
  ].join('\n');
}
