// "/model list" and "/model use": the catalog as text, and a model chosen by id, display name,
// "provider:model" or the number of a pending choice. What a choice changes is the caller's.
import type { ProviderConfig } from '../../models/providers/provider-types';
import {
  buildModelCatalog,
  catalogText,
  type ListProviderModels,
  type ModelCatalog,
  type ModelCatalogChoice,
} from '../../models/providers/model-catalog';

const MODEL_USAGE =
  'Use `/model list`, `/model use <model_id>`, `/model install <model_id>`, `/model remove <model_id>`, or `/model recommend`.';
const USE_USAGE = 'Use `/model use <model_id>`. Run `/model list` if you need to browse.';
const NO_PENDING_CHOICES =
  'That number does not match any pending model choices. Run `/model use <model_id>` or `/model list` first.';
const REMOVE_USAGE = 'Use `/model remove <model_id>`.';

export interface ModelCommandDeps {
  listModels: ListProviderModels;
  /** The options of the last ambiguous choice, per caller key, until its next list or choice. */
  pending: Map<string, readonly ModelCatalogChoice[]>;
  /** Removes a local model of the managed runtime; answers its message and the status. */
  removeLocalModel(model: string): Promise<string>;
  /** Installs a local model for the managed runtime; answers what was installed and the status. */
  installLocalModel(request: string): Promise<string>;
  /** The recommended model for this computer, the runtime's status and the installed models. */
  recommendLocalModel(): Promise<string>;
}

export interface ModelCommandRequest {
  /** "chat:{conversation id}", "chat:draft" or "bot:{bot id}:{scope key}". */
  key: string;
  args: string;
  providers: readonly ProviderConfig[];
}

export type ModelCommandAnswer =
  | { kind: 'reply'; title: string; content: string }
  | { kind: 'chosen'; choice: ModelCatalogChoice };

const reply = (content: string, title = 'Available models'): ModelCommandAnswer => ({
  kind: 'reply',
  title,
  content,
});

const named = (choice: ModelCatalogChoice, wanted: string) => {
  const key = wanted.trim().toLowerCase();
  return choice.model.toLowerCase() === key || choice.displayName.toLowerCase() === key;
};

function pickPending(
  pending: readonly ModelCatalogChoice[] | undefined,
  number: number,
): ModelCommandAnswer {
  if (!pending || pending.length === 0) return reply(NO_PENDING_CHOICES);
  const choice = pending[number - 1];
  if (!choice) {
    return reply(`That number is out of range. Choose a number from 1 to ${pending.length}.`);
  }
  return { kind: 'chosen', choice };
}

/** "provider:model" within the provider's group; null when no provider has that id or name. */
function pickInProvider(catalog: ModelCatalog, input: string): ModelCommandAnswer | null {
  const colon = input.indexOf(':');
  if (colon <= 0) return null;
  const provider = input.slice(0, colon).trim();
  const model = input.slice(colon + 1).trim();
  const group =
    catalog.groups.find((candidate) => candidate.providerId === provider) ??
    catalog.groups.find(
      (candidate) => candidate.providerName.trim().toLowerCase() === provider.toLowerCase(),
    );
  if (!group) return null;
  const matches = catalog.choices.filter(
    (choice) => choice.providerId === group.providerId && named(choice, model),
  );
  if (matches.length === 1) return { kind: 'chosen', choice: matches[0]! };
  if (matches.length === 0) {
    return reply(
      `I could not find \`${model}\` under \`${group.providerId}\`. Run \`/model list\` to check what is available.`,
    );
  }
  return reply(
    `I found multiple matches for \`${input}\`. Run \`/model list\` to inspect the full ids.`,
  );
}

async function useModel(
  deps: ModelCommandDeps,
  request: ModelCommandRequest,
  input: string,
): Promise<ModelCommandAnswer> {
  if (/^\d+$/.test(input)) {
    const answer = pickPending(deps.pending.get(request.key), Number(input));
    if (answer.kind === 'chosen') deps.pending.delete(request.key);
    return answer;
  }
  const catalog = await buildModelCatalog(request.providers, deps.listModels);
  const inProvider = pickInProvider(catalog, input);
  if (inProvider) {
    if (inProvider.kind === 'chosen') deps.pending.delete(request.key);
    return inProvider;
  }
  const matches = catalog.choices.filter((choice) => named(choice, input));
  if (matches.length === 1) {
    deps.pending.delete(request.key);
    return { kind: 'chosen', choice: matches[0]! };
  }
  if (matches.length === 0) {
    return reply(`I could not find \`${input}\`. Run \`/model list\` to browse what is available.`);
  }
  deps.pending.set(request.key, matches);
  return reply(
    [
      `I found ${matches.length} matches for \`${input}\`.`,
      'Reply with `/model use 1` or the full id below.',
      ...matches.map((choice, index) => `${index + 1}. ${choice.providerId}:${choice.model}`),
    ].join('\n'),
    'Choose a model',
  );
}

/** Answers "/model {args}"; a choice is handed back for the caller to apply. */
export async function runModelCommand(
  deps: ModelCommandDeps,
  request: ModelCommandRequest,
): Promise<ModelCommandAnswer> {
  const action = /^\S*/.exec(request.args)![0];
  const rest = request.args.slice(action.length).trim();
  switch (action.toLowerCase()) {
    case '':
    case 'list': {
      deps.pending.delete(request.key);
      return reply(catalogText(await buildModelCatalog(request.providers, deps.listModels)));
    }
    case 'use':
      return rest === '' ? reply(USE_USAGE) : useModel(deps, request, rest);
    case 'remove':
      return reply(rest === '' ? REMOVE_USAGE : await deps.removeLocalModel(rest), 'Local models');
    case 'install':
      return reply(await deps.installLocalModel(rest), 'Local models');
    case 'recommend':
      return reply(await deps.recommendLocalModel(), 'Local models');
    default:
      return reply(MODEL_USAGE);
  }
}
