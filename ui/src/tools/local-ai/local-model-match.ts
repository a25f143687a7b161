// Which model a local-AI tool call means: a known model of the runtime by id or label, compared
// loosely; a model of some provider by "provider:model", id or display name.
import type { ModelCatalog, ModelCatalogChoice } from '../../models/providers/model-catalog';
import {
  defaultModel,
  recommendedModels,
  type RecommendedModel,
} from '../../models/downloads/recommended-models';
import type { LocalRuntime } from '../../models/providers/provider-types';

/** Trimmed, lower-cased, without surrounding "/" and without spaces, "_" and "-". */
const loose = (text: string) =>
  text
    .trim()
    .toLowerCase()
    .replace(/^\/+|\/+$/g, '')
    .replace(/[\s_-]/g, '');

/** The known model the text names, else a model of that id; empty text takes the recommended. */
export function localModelToInstall(
  runtime: LocalRuntime,
  request: string,
): RecommendedModel | { id: string } | null {
  const known = recommendedModels(runtime);
  if (request.trim() === '') return known.length > 0 ? defaultModel(runtime) : null;
  const key = loose(request);
  const named = known.find((model) => loose(model.id) === key || loose(model.label) === key);
  return named ?? { id: request.trim() };
}

export type ModelMatch =
  | { kind: 'one'; choice: ModelCatalogChoice }
  | { kind: 'several' }
  | { kind: 'none' };

const sameText = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** "provider:model" within that provider, else any provider's model by id or display name. */
export function matchCatalogModel(catalog: ModelCatalog, request: string): ModelMatch {
  const colon = request.indexOf(':');
  let candidates = catalog.choices;
  let model = request;
  if (colon > 0) {
    const provider = request.slice(0, colon);
    const group =
      catalog.groups.find((entry) => entry.providerId === provider.trim()) ??
      catalog.groups.find((entry) => sameText(entry.providerName, provider));
    if (group) {
      candidates = candidates.filter((choice) => choice.providerId === group.providerId);
      model = request.slice(colon + 1);
    }
  }
  const matches = candidates.filter(
    (choice) => sameText(choice.model, model) || sameText(choice.displayName, model),
  );
  if (matches.length === 1) return { kind: 'one', choice: matches[0]! };
  return { kind: matches.length === 0 ? 'none' : 'several' };
}
