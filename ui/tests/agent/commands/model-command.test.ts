// "/model list" and "/model use": the catalog's text, the matching of a typed model and the
// pending choices of an ambiguous one, per caller.
import { describe, expect, it } from 'vitest';
import type { ModelCatalogChoice } from '../../../src/models/providers/model-catalog';
import { runModelCommand } from '../../../src/agent/commands/model-command';
import type { ProviderConfig } from '../../../src/models/providers/provider-types';
import { providerRecord } from '../../support/provider-records';

type Listing = string[] | Error;

function catalogOf(listings: Record<string, Listing>, names: Record<string, string> = {}) {
  const providers: ProviderConfig[] = Object.keys(listings).map((id) =>
    providerRecord({ id, name: names[id] ?? `Provider ${id}` }),
  );
  const pending = new Map<string, readonly ModelCatalogChoice[]>();
  const removed: string[] = [];
  const deps = {
    pending,
    async removeLocalModel(model: string) {
      removed.push(model);
      if (model === 'a.gguf') throw new Error("More than one local model matches 'a.gguf'.");
      return 'Model removed.\n\nService: Local AI';
    },
    async installLocalModel(request: string) {
      return `Installed ${request}.`;
    },
    async recommendLocalModel() {
      return 'Gemma 4 is the best default for this computer.';
    },
    async listModels(provider: ProviderConfig) {
      const listing = listings[provider.id]!;
      if (listing instanceof Error) throw listing;
      return listing;
    },
  };
  const run = (args: string, key = 'chat:c1') => runModelCommand(deps, { key, args, providers });
  const say = async (args: string, key?: string) => {
    const answer = await run(args, key);
    return answer.kind === 'reply'
      ? answer.content
      : `chosen ${answer.choice.providerId}:${answer.choice.model}`;
  };
  return { run, say, pending, providers, removed };
}

const offline = () => new Error('connection refused');

describe('/model list', () => {
  it('lists the providers with models by name, under the usage line', async () => {
    const { run } = catalogOf(
      { p2: ['big', 'org/small'], p1: ['only'], p3: offline() },
      { p1: 'Zed', p2: 'Alpha', p3: 'Middle' },
    );
    expect(await run('list')).toEqual({
      kind: 'reply',
      title: 'Available models',
      content: [
        'Available models',
        'Showing 3 models across 2 providers. 1 provider is unavailable right now.',
        'Use /model use <model_id> or /model use <provider_id>:<model_id>.',
        '',
        'Alpha (p2)',
        '- big',
        '- org/small',
        '',
        'Zed (p1)',
        '- only',
      ].join('\n'),
    });
  });

  it.each<[string, Record<string, Listing>, string]>([
    ['no provider', {}, 'No providers are configured yet.'],
    ['only failing providers', { p1: offline() }, 'No models are available right now.'],
    ['providers without models', { p1: [] }, 'No models are configured yet.'],
    ['one model', { p1: ['m'] }, 'Showing 1 model across 1 provider.'],
    [
      'two failing providers',
      { p1: ['a', 'b'], p2: offline(), p3: offline() },
      'Showing 2 models across 1 provider. 2 providers are unavailable right now.',
    ],
  ])('sums up %s', async (_, listings, summary) => {
    const { say } = catalogOf(listings);
    expect((await say('')).split('\n')[1]).toBe(summary);
  });
});

describe('/model use', () => {
  const listings = {
    ollama: ['llama3.2:latest', 'qwen2.5', 'org/qwen2.5'],
    cloud: ['qwen2.5', 'gpt-large'],
  };
  const names = { ollama: 'Ollama', cloud: 'Cloud Models' };

  it.each([
    ['gpt-large', 'chosen cloud:gpt-large'],
    ['  GPT-Large ', 'chosen cloud:gpt-large'],
    ['llama3.2:latest', 'chosen ollama:llama3.2:latest'],
    ['cloud:qwen2.5', 'chosen cloud:qwen2.5'],
    ['cloud models:QWEN2.5', 'chosen cloud:qwen2.5'],
    [
      'ollama:llama3.2',
      'I could not find `llama3.2` under `ollama`. Run `/model list` to check what is available.',
    ],
    [
      'ollama:qwen2.5',
      'I found multiple matches for `ollama:qwen2.5`. Run `/model list` to inspect the full ids.',
    ],
    ['mistral', 'I could not find `mistral`. Run `/model list` to browse what is available.'],
  ])('answers %j', async (input, answer) => {
    const { say } = catalogOf(listings, names);
    expect(await say(`use ${input}`)).toBe(answer);
  });

  it('lists an ambiguous model, then takes its number until the next list', async () => {
    const { run, say } = catalogOf(listings, names);
    expect(await run('use qwen2.5')).toEqual({
      kind: 'reply',
      title: 'Choose a model',
      content: [
        'I found 3 matches for `qwen2.5`.',
        'Reply with `/model use 1` or the full id below.',
        '1. cloud:qwen2.5',
        '2. ollama:qwen2.5',
        '3. ollama:org/qwen2.5',
      ].join('\n'),
    });
    expect(await say('use 4')).toBe('That number is out of range. Choose a number from 1 to 3.');
    expect(await say('use 0')).toBe('That number is out of range. Choose a number from 1 to 3.');
    expect(await say('use 3')).toBe('chosen ollama:org/qwen2.5');
    expect(await say('use 2')).toBe(
      'That number does not match any pending model choices. Run `/model use <model_id>` or `/model list` first.',
    );

    await say('use qwen2.5');
    await say('list');
    expect(await say('use 2')).toBe(
      'That number does not match any pending model choices. Run `/model use <model_id>` or `/model list` first.',
    );
  });

  it('keeps the pending choices of each caller apart', async () => {
    const { say } = catalogOf(listings, names);
    await say('use qwen2.5', 'bot:b1:tg-1::42');
    expect(await say('use 2', 'bot:b1:tg-1::43')).toBe(
      'That number does not match any pending model choices. Run `/model use <model_id>` or `/model list` first.',
    );
    expect(await say('use 2', 'bot:b1:tg-1::42')).toBe('chosen ollama:qwen2.5');
  });

  it('hands back the provider name and display name of the choice', async () => {
    const { run } = catalogOf(listings, names);
    expect(await run('use org/qwen2.5')).toEqual({
      kind: 'chosen',
      choice: {
        providerId: 'ollama',
        providerName: 'Ollama',
        model: 'org/qwen2.5',
        displayName: 'qwen2.5',
      },
    });
  });
});

describe('/model remove', () => {
  it('removes the named local model and answers its message with the status', async () => {
    const { run, say, removed } = catalogOf({ p1: ['m'] });
    expect(await run('remove  org/tiny.gguf ')).toEqual({
      kind: 'reply',
      title: 'Local models',
      content: 'Model removed.\n\nService: Local AI',
    });
    expect(await say('remove')).toBe('Use `/model remove <model_id>`.');
    await expect(say('remove a.gguf')).rejects.toThrow("More than one local model matches 'a.gguf'.");
    expect(removed).toEqual(['org/tiny.gguf', 'a.gguf']);
  });
});

describe('the other /model arguments', () => {
  it.each([
    ['use', 'Use `/model use <model_id>`. Run `/model list` if you need to browse.'],
    [
      'frobnicate',
      'Use `/model list`, `/model use <model_id>`, `/model install <model_id>`, `/model remove <model_id>`, or `/model recommend`.',
    ],
    ['install qwen2.5', 'Installed qwen2.5.'],
    ['recommend', 'Gemma 4 is the best default for this computer.'],
  ])('answers %j', async (args, answer) => {
    const { say } = catalogOf({ p1: ['m'] });
    expect(await say(args)).toBe(answer);
  });
});
