// The installer's search over the Ollama catalog and the hub, and what a typed text installs.
import { beforeEach, describe, expect, it } from 'vitest';
import {
  chooseGgufFile,
  directEntryHint,
  hubFileKey,
  resolveInstallId,
} from '../../src/models/downloads/install-id';
import {
  resetOllamaCatalog,
  searchInstallableModels,
  type SearchDeps,
} from '../../src/models/downloads/model-search';

const CATALOG = {
  models: [
    { name: 'codeqwen', description: 'Code model', params: '7b', tags: [{ tag: 'latest', size: '4.2GB' }], pulls: 10 },
    {
      name: 'qwen',
      description: 'General model',
      params: '7b',
      tags: [
        { tag: '7b-instruct-q4_K_M', size: '4.7GB' },
        { tag: '14b', size: '9GB', model_info: { parameters: '14B', contextWindow: 32768, quantization: 'Q4_0' } },
      ],
      pulls: '2M',
    },
    { name: 'llama3.2', description: 'Small', params: '3b', tags: [{ tag: 'latest' }] },
  ],
};

/** Answers by URL; records every URL asked for. */
function fakeDeps(routes: Record<string, unknown | Error>): SearchDeps & { asked: string[] } {
  const asked: string[] = [];
  return {
    asked,
    assetServer: 'http://assets.test',
    hub: 'http://hub.test',
    getJson(url) {
      asked.push(url);
      const answer = routes[url];
      if (answer instanceof Error) return Promise.reject(answer);
      if (answer === undefined) return Promise.reject(new Error('Search failed (404)'));
      return Promise.resolve(answer);
    },
  };
}

const CATALOG_URL = 'http://assets.test/app/latest/ollama-models.json';

beforeEach(() => resetOllamaCatalog());

describe('Ollama search', () => {
  it('ranks a model named like the query before one whose name only contains it', async () => {
    const found = await searchInstallableModels('ollama', 'qwen', fakeDeps({ [CATALOG_URL]: CATALOG }));
    expect(found.map((candidate) => [candidate.installId, candidate.subtitle])).toEqual([
      ['qwen', 'Use exact Ollama name'],
      ['qwen:7b-instruct-q4_K_M', 'qwen:7b-instruct-q4_K_M'],
      ['codeqwen:latest', 'codeqwen:latest'],
    ]);
    expect(found[1]).toMatchObject({ source: 'ollama', compatibility: 'ready', title: 'qwen' });
    expect(found[1]?.meta).toEqual(['4.7GB', '2M pulls']);
  });

  it('takes the tag the query names and offers an unknown exact name first', async () => {
    const deps = fakeDeps({ [CATALOG_URL]: CATALOG });
    const tagged = await searchInstallableModels('ollama', 'ollama://QWEN:14b', deps);
    expect(tagged.map((candidate) => candidate.installId)).toEqual(['qwen:14b', 'codeqwen:latest']);
    expect(tagged[0]?.meta).toEqual(['9GB', '14B', '32768 context', 'Q4_0', '2M pulls']);
    const unknown = await searchInstallableModels('ollama', 'mistral-nemo:12b', deps);
    expect(unknown).toEqual([
      expect.objectContaining({ installId: 'mistral-nemo:12b', subtitle: 'Use exact Ollama name' }),
    ]);
    expect(deps.asked).toEqual([CATALOG_URL]);
  });

  it('fetches the catalog once per run, and again after a failed fetch', async () => {
    const failing = fakeDeps({ [CATALOG_URL]: new Error('Search failed (503)') });
    await expect(searchInstallableModels('ollama', 'qwen', failing)).rejects.toThrow('Search failed (503)');
    const deps = fakeDeps({ [CATALOG_URL]: CATALOG });
    await searchInstallableModels('ollama', 'qwen', deps);
    await searchInstallableModels('ollama', 'llama', deps);
    expect(deps.asked).toEqual([CATALOG_URL]);
  });

  it('answers nothing for a query shorter than two characters', async () => {
    const deps = fakeDeps({});
    expect(await searchInstallableModels('ollama', ' q ', deps)).toEqual([]);
    expect(deps.asked).toEqual([]);
  });
});

describe('Hugging Face search', () => {
  it('offers the best single GGUF file of each GGUF repository', async () => {
    const deps = fakeDeps({
      'http://hub.test/api/models?search=gemma&filter=gguf&limit=12': [
        { id: 'org/gemma-GGUF', tags: ['gguf'], downloads: 5, likes: 2 },
        { id: 'org/gemma-safetensors', tags: ['safetensors'] },
        { id: 'org/empty-GGUF', tags: ['gguf'] },
      ],
      'http://hub.test/api/models/org/gemma-GGUF?blobs=1': {
        siblings: [
          { rfilename: 'gemma-Q8_0.gguf', size: 8 * 1024 ** 3 },
          { rfilename: 'gemma-Q4_K_M.gguf', size: 3 * 1024 ** 3 },
          { rfilename: 'README.md', size: 10 },
        ],
      },
      'http://hub.test/api/models/org/empty-GGUF?blobs=1': { siblings: [{ rfilename: 'README.md' }] },
    });
    const found = await searchInstallableModels('llamacpp', 'gemma', deps);
    expect(found).toHaveLength(1);
    expect(found[0]).toMatchObject({
      installId: 'org/gemma-GGUF/gemma-Q4_K_M.gguf',
      source: 'huggingface',
      meta: ['GGUF', '3.00 GB', '5 downloads', '2 likes'],
    });
  });

  it('keeps only MLX repositories that are not chat templates', async () => {
    const deps = fakeDeps({
      'http://hub.test/api/models?search=qwen&filter=mlx&limit=12': [
        { id: 'mlx-community/Qwen-4bit', tags: ['mlx', '4bit'], downloads: 1, likes: 0 },
        { id: 'mlx-community/Qwen-chat-template', tags: ['mlx', 'safetensors'] },
        { id: 'someone/Qwen-lib', library_name: 'mlx' },
        { id: 'someone/Qwen-plain', tags: ['safetensors'] },
      ],
    });
    const found = await searchInstallableModels('mlx', 'qwen', deps);
    expect(found.map((candidate) => candidate.installId)).toEqual([
      'mlx-community/Qwen-4bit',
      'someone/Qwen-lib',
    ]);
    expect(found[0]?.meta).toEqual(['MLX', '1 downloads', '0 likes']);
  });

  it('passes a failed hub status on as its text', async () => {
    await expect(searchInstallableModels('mlx', 'qwen', fakeDeps({}))).rejects.toThrow('Search failed (404)');
  });
});

describe('what a typed text installs', () => {
  const noFiles = () => Promise.resolve([]);

  it.each([
    ['ollama', ' llama3.2:latest ', 'llama3.2:latest'],
    ['mlx', 'https://huggingface.co/mlx-community/Qwen-4bit/tree/main/?x=1#y', 'mlx-community/Qwen-4bit'],
    ['llamacpp', 'org/repo/sub/model-Q4_K_M.gguf', 'org/repo/sub/model-Q4_K_M.gguf'],
    ['llamacpp', 'https://huggingface.co/org/repo/resolve/main/model.gguf?download=true', 'org/repo/model.gguf'],
    ['llamacpp', 'https://huggingface.co/org/repo/blob/abc123/model.gguf', 'org/repo/model.gguf'],
  ] as const)('%s: %s installs %s', async (runtime, text, expected) => {
    expect(await resolveInstallId(runtime, text, noFiles)).toBe(expected);
  });

  it.each([
    ['ollama', '  ', 'Choose a model to install.'],
    ['mlx', 'just-a-name', 'Enter a Hugging Face model like author/model or paste a model URL.'],
    ['llamacpp', 'https://huggingface.co/org/repo/resolve/main/model.bin', 'Choose a GGUF model file for this runtime.'],
    ['llamacpp', 'org/repo', 'No GGUF model file was found in that Hugging Face repo.'],
  ] as const)('%s: %s is refused with %s', async (runtime, text, error) => {
    await expect(resolveInstallId(runtime, text, noFiles)).rejects.toThrow(error);
  });

  it('installs the single Q4_K_M file of a repository that also has Q8_0 and a split Q4_K_M', async () => {
    const files = [
      { name: 'm-Q8_0.gguf', size: 8 },
      { name: 'm-Q4_K_M-00001-of-00002.gguf', size: 2 },
      { name: 'm-Q4_K_M.gguf', size: 4 },
      { name: 'mmproj-m-Q4_K_M.gguf', size: 1 },
    ];
    expect(await resolveInstallId('llamacpp', 'org/m-GGUF', () => Promise.resolve(files))).toBe(
      'org/m-GGUF/m-Q4_K_M.gguf',
    );
  });

  it('prefers the smaller file on a tie and never a vision or f16 file', () => {
    expect(
      chooseGgufFile([
        { name: 'a-F16.gguf', size: 1 },
        { name: 'vision-Q4_K_M.gguf', size: 1 },
        { name: 'b-Q4_K_M.gguf', size: 9 },
        { name: 'c-Q4_K_M.gguf', size: 5 },
      ])?.name,
    ).toBe('c-Q4_K_M.gguf');
  });

  it.each([
    ['ollama', 'llama3.2:latest', null],
    ['ollama', 'two words', 'Type an Ollama name or name:tag.'],
    ['mlx', 'qwen', 'Paste a Hugging Face URL or author/model.'],
    ['llamacpp', 'gemma', 'Paste a Hugging Face repo, file URL, or author/model.'],
    ['llamacpp', 'org/repo', null],
  ] as const)('%s: direct entry of %s gives the hint %s', (runtime, text, hint) => {
    expect(directEntryHint(runtime, text)).toBe(hint);
  });

  it('compares a hub file address as owner, repository and file path', () => {
    expect(hubFileKey('https://huggingface.co/org/repo/resolve/main/dir/m.gguf')).toBe('org/repo/dir/m.gguf');
    expect(hubFileKey('org/repo/m.gguf')).toBe('org/repo/m.gguf');
  });
});
