// "/model install": the requested model among the runtime's recommended ones, pulled, then the
// runtime restarted so it serves it.
import { defaultModel, recommendedModels } from '../../models/downloads/recommended-models';
import type { LocalRuntime } from '../../models/downloads/download-commands';

export interface ModelToInstall {
  id: string;
  label?: string;
}

/** A recommended model by id or label (any case); an empty request takes the recommended one. */
export function chooseModelToInstall(runtime: LocalRuntime, request: string): ModelToInstall {
  const wanted = request.trim();
  if (wanted === '') return defaultModel(runtime);
  const key = wanted.toLowerCase();
  const known = recommendedModels(runtime).find(
    (model) => model.id.toLowerCase() === key || model.label.toLowerCase() === key,
  );
  return known ?? { id: wanted };
}

export interface ModelInstallDeps {
  pull(model: string): Promise<void>;
  /** Restarts the runtime, or starts it when the restart fails; answers its status text. */
  restart(): Promise<string>;
}

/** "Installed {label or id}." and the runtime's status text. */
export async function installLocalModel(
  deps: ModelInstallDeps,
  runtime: LocalRuntime,
  request: string,
): Promise<string> {
  const model = chooseModelToInstall(runtime, request);
  await deps.pull(model.id);
  const status = await deps.restart();
  return `Installed ${model.label ?? model.id}.\n\n${status}`;
}
