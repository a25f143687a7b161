import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { connectModelsData } from '../../src/models/data-access';
import { overrideModelEndpoints } from '../../src/models/endpoints';
import { useProvidersStore } from '../../src/models/providers/providers-store';
import {
  chatModelScore,
  defaultChatModel,
  describeMachine,
  isChatModel,
  localServiceSuggestions,
} from '../../src/onboarding/model-step/local-services';
import { NO_MODEL_READY_TEXT } from '../../src/onboarding/model-step/LocalServices';
import { ModelStep } from '../../src/onboarding/model-step/ModelStep';
import { keyTestProblem } from '../../src/models/providers/key-test';
import { TestScreen } from '../support/dom';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import {
  connectTestModelsData,
  openModelsTestDb,
  type TestModelsDb,
} from '../support/models-db';

describe('local model services', () => {
  it.each([
    ['nomic-embed-text:latest', false],
    ['bge-m3', false],
    ['jina-reranker', false],
    ['llava-mmproj-f16', false],
    ['qwen2.5-coder:7b', true],
    ['mystery', true],
  ])('%s is a chat model: %s', (name, chat) => {
    expect(isChatModel(name)).toBe(chat);
  });

  it.each([
    ['qwen2.5-coder:7b', 8],
    ['llama3.2:latest', 7],
    ['gemma-2-9b-it', 10],
    ['gpt-oss:20b', 6],
    ['phi4-mini-instruct', 10],
    ['unknown', 0],
  ])('scores %s as %i', (name, score) => {
    expect(chatModelScore(name)).toBe(score);
  });

  it('picks the best chat model, by name on a tie, and none among embedders only', () => {
    expect(defaultChatModel(['nomic-embed-text', 'llama3.2:latest', 'qwen2.5-coder:7b'])).toBe(
      'qwen2.5-coder:7b',
    );
    expect(defaultChatModel(['mistral', 'llama3'])).toBe('llama3');
    expect(defaultChatModel(['nomic-embed-text'])).toBeNull();
  });

  it('suggests only running services of known kinds, with their models sorted', () => {
    const suggestions = localServiceSuggestions({
      services: [
        {
          name: 'Ollama',
          provider_type: 'ollama',
          running: true,
          endpoint: 'http://127.0.0.1:11434',
          models: ['mistral', 'llama3'],
        },
        { name: 'Stopped', provider_type: 'ollama', running: false, endpoint: 'x', models: [] },
        { name: 'Odd', provider_type: 'vllm', running: true, endpoint: 'y', models: [] },
      ],
    });
    expect(suggestions).toEqual([
      {
        name: 'Ollama',
        type: 'ollama',
        baseUrl: 'http://127.0.0.1:11434',
        models: ['llama3', 'mistral'],
        defaultModel: 'llama3',
      },
    ]);
  });

  it('describes the machine with what is known', () => {
    expect(describeMachine({ cpu_name: 'Ryzen 7', cpu_cores: 16, memory_gb: 31.6 }, 'Linux')).toBe(
      'Ryzen 7 · 32 GB memory · Linux',
    );
    expect(describeMachine({ cpu_name: null, cpu_cores: 16 }, 'Linux')).toBe('16-core CPU · Linux');
    expect(describeMachine({ cpu_name: ' ', cpu_cores: null }, 'Linux')).toBe('Linux');
    expect(describeMachine(undefined, undefined)).toBe('');
  });
});

describe('key test messages', () => {
  const INVALID_KEY = 'Invalid API key. You can fix it or continue anyway.';
  it.each([
    ['OpenAI API error 401: {"error":"bad key"}', INVALID_KEY],
    ['Authentication failed', INVALID_KEY],
    [
      `Cannot connect to the provider. ${'x'.repeat(100)}`,
      `Connection failed: Cannot connect to the provider. ${'x'.repeat(48)}. You can retry or continue anyway.`,
    ],
  ])('%s', (failure, message) => {
    expect(keyTestProblem(failure)).toBe(message);
  });
});

describe('the model step', () => {
  let bridge: FakeBridge;
  let keychain: Map<string, string>;
  let db: TestModelsDb;
  let screen: TestScreen;

  const storedProviders = () => {
    const [result] = db.raw.exec('SELECT name, type, base_url FROM providers');
    return result?.values ?? [];
  };
  const setting = (key: string) => {
    const [result] = db.raw.exec('SELECT value FROM settings WHERE key = ?', [key]);
    return result ? JSON.parse(String(result.values[0]![0])) : undefined;
  };

  beforeEach(() => {
    bridge = installFakeBridge();
    keychain = bridge.secrets;
    bridge.commands.set('app_get_host_platform', () => 'linux');
    db = openModelsTestDb();
    connectTestModelsData(db);
    overrideModelEndpoints({ openaiApi: 'https://openai.test' });
    useProvidersStore.setState({
      providers: [],
      persistedProviders: [],
      cloudPromoProvider: null,
      isLoaded: false,
    });
    screen = new TestScreen();
  });

  afterEach(() => {
    screen.unmount();
    bridge.uninstall();
    connectModelsData(null);
    overrideModelEndpoints();
  });

  const show = async () => {
    screen.render(<ModelStep onContinue={() => undefined} onBack={() => undefined} />);
    await screen.settle();
  };

  it('connects a running Vesk Trellin and then offers to continue', async () => {
    bridge.commands.set('trellin_detect_runtime', () => ({ name: 'vesk-trellin' }));
    bridge.commands.set('trellin_create_pairing_request', () => ({
      sessionId: 's',
      requestId: 'pr_1',
      code: 'TRL-4001',
      expiresAt: '2030-01-01T00:05:00Z',
      baseUrl: 'http://127.0.0.1:3939',
    }));
    bridge.commands.set('trellin_finish_pairing', () => ({
      object: 'vesk.trellin.pairing_grant',
      requestId: 'pr_1',
      state: 'st',
      runtimeBaseUrl: 'http://127.0.0.1:3939/v1',
      token: 'granted-token-1234',
      tokenType: 'Bearer',
      scope: 'local',
    }));
    await show();
    expect(screen.button('Skip for now')).toBeTruthy();
    screen.click('Connect Vesk Trellin');
    await screen.settle(50);
    expect(screen.text).toContain('Vesk Trellin connected');
    expect(screen.text).toContain('You can continue setup.');
    expect(storedProviders()).toEqual([['Vesk Trellin', 'openai', 'http://127.0.0.1:3939/v1']]);
    expect(screen.button('Continue')).toBeTruthy();
  });

  it('works without local model detection and names the machine', async () => {
    await show();
    expect(screen.text).toContain('Choose Your AI Model');
    expect(screen.text).toContain('-core CPU · Linux');
    expect(screen.container.querySelector('.local-services')).toBeNull();
  });

  it("counts the cores the backend reports, not the page's own count", async () => {
    bridge.commands.set('detect_local_ai', () => ({
      services: [],
      hardware: { os: 'linux', cpu_name: null, cpu_cores: 16, memory_gb: 31.3, gpu_names: [] },
    }));
    await show();
    expect(screen.text).toContain('16-core CPU · 31 GB memory · Linux');
  });

  it('uses a running local service with its best chat model as the default', async () => {
    bridge.commands.set('detect_local_ai', () => ({
      services: [
        {
          name: 'Ollama',
          provider_type: 'ollama',
          running: true,
          endpoint: 'http://localhost:11434',
          models: ['nomic-embed-text', 'llama3.2:latest', 'qwen2.5-coder:7b'],
        },
      ],
      hardware: { cpu_name: 'Test CPU', memory_gb: 16, gpu_names: [] },
    }));
    await show();
    expect(screen.text).toContain('Test CPU · 16 GB memory · Linux');
    expect(screen.text).toContain('qwen2.5-coder:7b');
    screen.click('Use');
    await screen.settle();

    expect(storedProviders()).toEqual([['Ollama', 'ollama', 'http://127.0.0.1:11434']]);
    const [provider] = useProvidersStore.getState().persistedProviders;
    const choice = { providerId: provider!.id, model: 'qwen2.5-coder:7b' };
    expect(setting('default_model')).toEqual(choice);
    expect(setting('last_selected_model')).toEqual(choice);
    expect(screen.text).toContain('Provider added.');
    expect(screen.button('Continue')).toBeTruthy();
  });

  it.each([
    {
      service: 'an Ollama service',
      type: 'ollama',
      endpoint: 'http://localhost:11434/',
      recorded: [['local-ai-ollama', 'running', 'detected_provider', '["llama3.2:latest"]']],
    },
    {
      service: 'a remote openai endpoint',
      type: 'openai',
      endpoint: 'https://llm.example.test/v1',
      recorded: [],
    },
  ])('records the managed runtime behind $service once it is used', async (detected) => {
    bridge.commands.set('detect_local_ai', () => ({
      services: [
        {
          name: 'Detected',
          provider_type: detected.type,
          running: true,
          endpoint: detected.endpoint,
          models: ['llama3.2:latest'],
        },
      ],
      has_binary: true,
      default_provider_type: 'ollama',
    }));
    await show();
    screen.click('Use');
    await screen.settle();

    expect(storedProviders()).toHaveLength(1);
    const [result] = db.raw.exec(
      `SELECT id, runtime_state, json_extract(metadata_json, '$.source'),
         json_extract(metadata_json, '$.models') FROM managed_services`,
    );
    expect(result?.values ?? []).toEqual(detected.recorded);
  });

  it('folds the fresh model away only while a running service offers a chat model', async () => {
    const ollama = (models: string[]) => ({
      services: [
        { name: 'Ollama', provider_type: 'ollama', running: true, endpoint: 'http://127.0.0.1:11434', models },
      ],
    });
    bridge.commands.set('detect_local_ai', () => ollama(['llama3.2:latest']));
    await show();
    expect(screen.container.querySelector('.fresh-model-setup')).toBeNull();
    screen.unmount();
    screen = new TestScreen();
    bridge.commands.set('detect_local_ai', () => ollama(['nomic-embed-text']));
    await show();
    expect(screen.container.querySelector('.fresh-model-setup')).not.toBeNull();
  });

  it('sets up the fresh model on the runtime it installs and starts, and adds its provider', async () => {
    const file = 'unsloth/gemma-4-E2B-it-GGUF/gemma-4-E2B-it-Q4_K_M.gguf';
    const calls: string[] = [];
    let served: string[] = [];
    let installed = false;
    bridge.commands.set('detect_local_ai', () => ({
      services: [
        {
          name: 'LLaMA.cpp',
          provider_type: 'openai',
          running: served.length > 0,
          endpoint: 'http://127.0.0.1:11454',
          models: served,
        },
      ],
      has_binary: installed,
      default_provider_type: 'llamacpp',
    }));
    bridge.commands.set('install_local_ai', () => {
      calls.push('install');
      installed = true;
      return 'installed';
    });
    bridge.commands.set('pull_local_ai_model', (args) => void calls.push(`pull ${String(args.model)}`));
    bridge.commands.set('start_local_ai', () => {
      calls.push('start');
      served = [file];
      return null;
    });
    await show();
    screen.click('Set up this model');
    await screen.settle();

    expect(calls).toEqual(['install', `pull ${file}`, 'start']);
    expect(screen.text).toContain('Provider added.');
    expect(storedProviders()).toEqual([['Local AI - LLaMA.cpp', 'openai', 'http://127.0.0.1:11454']]);
    const [provider] = useProvidersStore.getState().persistedProviders;
    expect(setting('default_model')).toEqual({ providerId: provider!.id, model: file });
    const [record] = db.raw.exec(
      `SELECT install_state, runtime_state, desired_state, autostart,
         json_extract(metadata_json, '$.source') FROM managed_services`,
    );
    expect(record?.values).toEqual([['installed', 'running', 'running', 1, 'onboarding_setup']]);
  });

  it('adds nothing for a running service without a chat model', async () => {
    bridge.commands.set('detect_local_ai', () => ({
      services: [
        {
          name: 'Ollama',
          provider_type: 'ollama',
          running: true,
          endpoint: 'http://127.0.0.1:11434',
          models: ['nomic-embed-text'],
        },
      ],
    }));
    await show();
    screen.click('Use');
    await screen.settle();
    expect(screen.text).toContain(NO_MODEL_READY_TEXT);
    expect(storedProviders()).toEqual([]);
  });

  it('asks only for the key of a known service and tests it before saving', async () => {
    const listed = JSON.stringify({
      data: [{ id: 'text-embedding-3-small' }, { id: 'gpt-test' }, { id: 'gpt-test-chat-latest' }],
    });
    bridge.http.route = (request) =>
      request.headers.authorization === 'Bearer sk-good-key-1234'
        ? { status: 200, chunks: [listed] }
        : { status: 401, chunks: ['{"error":{"message":"Incorrect API key provided"}}'] };
    await show();
    screen.click('OpenAIGPT');
    expect(screen.container.querySelector('[name="baseUrl"]')).toBeNull();

    screen.type('apiKey', 'sk-wrong');
    screen.click('Connect');
    await screen.settle();
    expect(screen.text).toContain('Invalid API key. You can fix it or continue anyway.');
    expect(storedProviders()).toEqual([]);
    expect(keychain.size).toBe(0);

    screen.type('apiKey', 'sk-good-key-1234');
    screen.click('Retry');
    await screen.settle();
    expect(bridge.http.requests.at(-1)?.url).toBe('https://openai.test/v1/models');
    expect(storedProviders()).toEqual([['OpenAI', 'openai', 'https://openai.test']]);
    expect([...keychain.values()]).toEqual(['sk-good-key-1234']);
    expect(screen.text).toContain('Provider added.');
    const [provider] = useProvidersStore.getState().persistedProviders;
    const choice = { providerId: provider!.id, model: 'gpt-test-chat-latest' };
    expect(setting('default_model')).toEqual(choice);
    expect(setting('last_selected_model')).toEqual(choice);
  });

  it('brings the key form back into view when the machine facts arrive after it opened', async () => {
    let answer: (status: unknown) => void = () => undefined;
    bridge.commands.set('detect_local_ai', () => new Promise((resolve) => (answer = resolve)));
    const scrolled: Element[] = [];
    const scrollIntoView = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    try {
      await show();
      screen.click('OpenAIGPT');
      await screen.settle();
      const form = screen.container.querySelector('.online-account-setup');
      expect(scrolled).toEqual([form]);

      answer({ services: [], hardware: { os: 'linux', cpu_cores: 16, memory_gb: 31.3, gpu_names: [] } });
      await screen.settle();
      expect(screen.text).toContain('16-core CPU · 31 GB memory · Linux');
      expect(scrolled).toEqual([form, form]);
    } finally {
      Element.prototype.scrollIntoView = scrollIntoView;
    }
  });

  it('saves a custom endpoint untested when the user continues anyway', async () => {
    bridge.http.route = () => ({ sendError: 'error sending request: Connection refused' });
    await show();
    screen.click('OpenAI CompatibleCustom endpoint');
    screen.type('baseUrl', 'localhost:8080');
    expect(screen.text).toContain('Enter a full address starting with http:// or https://');
    expect(screen.button('Connect').disabled).toBe(true);

    screen.type('baseUrl', 'http://10.0.0.5:8080/v1');
    screen.click('Connect');
    await screen.settle();
    expect(screen.text).toContain(
      'Connection failed: error sending request: Connection refused. You can retry or continue anyway.',
    );
    expect(storedProviders()).toEqual([]);

    screen.click('Continue anyway');
    await screen.settle();
    expect(storedProviders()).toEqual([
      ['OpenAI Compatible', 'openai', 'http://10.0.0.5:8080/v1'],
    ]);
    expect(setting('default_model')).toBeUndefined();
    expect(setting('last_selected_model')).toBeUndefined();
  });
});
