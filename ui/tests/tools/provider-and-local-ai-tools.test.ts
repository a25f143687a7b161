// The provider and local-AI tools over a real models database and the fake bridge: lookups,
// refusals in their words, what reaches the backend, what is recorded, and that no key comes back.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { connectModelsData } from '../../src/models/data-access';
import { useProvidersStore } from '../../src/models/providers/providers-store';
import { registerLocalAiTools } from '../../src/tools/local-ai/local-ai-tools';
import { registerProviderTools } from '../../src/tools/providers/provider-tools';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { summarizeToolInput } from '../../src/tools/components/approval-summary';
import { builtinTool } from '../../src/tools/tool-table';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import { connectTestModelsData, openModelsTestDb, rows, type TestModelsDb } from '../support/models-db';

let bridge: FakeBridge;
let db: TestModelsDb;
let registry: ToolRegistry;

const status = (running: boolean) => ({
  services: [
    { name: 'llama.cpp', provider_type: 'openai', running, endpoint: 'http://127.0.0.1:1', models: [] },
  ],
  has_binary: true,
  default_provider_type: 'llamacpp',
});

beforeEach(() => {
  bridge = installFakeBridge();
  db = openModelsTestDb();
  connectTestModelsData(db);
  useProvidersStore.setState({
    providers: [],
    persistedProviders: [],
    cloudPromoProvider: null,
    isLoaded: false,
  });
  registry = new ToolRegistry();
  registerProviderTools(registry);
  registerLocalAiTools(registry);
  bridge.commands.set('list_managed_local_ai_services', () => []);
  bridge.commands.set('detect_local_ai', () => status(false));
  bridge.commands.set('list_local_ai_models', () => ({ provider_type: 'llamacpp', models: [] }));
  bridge.commands.set('control_local_ai', (args) => ({
    action: args.action,
    provider_type: 'llamacpp',
    message: `Did ${String(args.action)}.`,
    status: status(args.action !== 'stop'),
  }));
});

afterEach(() => {
  bridge.uninstall();
  connectModelsData(null);
});

async function run(name: string, input: Record<string, unknown> = {}) {
  const tool = registry.get(name);
  if (!tool) throw new Error(`no tool ${name}`);
  return tool.execute({ id: 'c1', name, input }, {});
}

async function addOllama(name: string, id: string) {
  await useProvidersStore.getState().addProvider({
    id,
    name,
    type: 'ollama',
    apiKey: '',
    baseUrl: 'http://127.0.0.1:11434',
    metadata: null,
  });
}

describe('the provider tools', () => {
  it('pass a configuration with its key to the backend and show no part of any key', async () => {
    const snapshot = {
      id: 'p1',
      name: 'OpenAI',
      type: 'openai',
      has_api_key: true,
      api_key_preview: 'sk-a****wxyz',
    };
    bridge.commands.set('app_list_providers', () => [snapshot]);
    bridge.commands.set('app_configure_provider', () => ({ provider: snapshot, action: 'create' }));
    const listed = await run('list_providers');
    expect(JSON.parse(listed.content)).toEqual([
      { id: 'p1', name: 'OpenAI', type: 'openai', has_api_key: true },
    ]);

    const input = { action: 'create', type: 'openai', name: 'OpenAI', api_key: 'sk-abcdefwxyz' };
    const configured = await run('configure_provider', input);
    expect(configured.isError).toBe(false);
    expect(configured.content).not.toContain('sk-a');
    expect(JSON.parse(configured.content)).toEqual({
      provider: { id: 'p1', name: 'OpenAI', type: 'openai', has_api_key: true },
      action: 'create',
    });
    expect(bridge.calls.find((call) => call.cmd === 'app_configure_provider')?.args).toEqual({ input });
    expect(await run('configure_provider', { action: 'rename' })).toMatchObject({
      content: 'configure_provider requires action=create, update, or delete.',
      isError: true,
    });
    bridge.commands.set('app_list_providers', () => []);
    expect((await run('list_providers')).content).toBe('No providers are configured in Vesk Tarn.');
  });

  it('find the provider of a call by id, name or as the only one, and list or check its models', async () => {
    expect((await run('list_provider_models')).content).toBe('Provide provider_id or provider_name.');
    await addOllama('Home', 'home');
    bridge.commands.set('list_ollama_models', () => ['llama3.2:latest', 'qwen3.5:latest']);
    expect(JSON.parse((await run('list_provider_models')).content)).toEqual({
      provider_id: 'home',
      provider_name: 'Home',
      models: ['llama3.2:latest', 'qwen3.5:latest'],
    });
    await addOllama('home', 'second');
    const refusals: [Record<string, unknown>, string][] = [
      [{}, 'Provide provider_id or provider_name.'],
      [{ provider_id: 'gone' }, 'Provider gone was not found.'],
      [{ provider_name: 'HOME' }, "Multiple providers share the name 'HOME'. Use provider_id instead."],
      [{ provider_name: 'Office' }, "Provider 'Office' was not found."],
    ];
    for (const [input, text] of refusals) {
      expect(await run('test_provider_connection', input)).toMatchObject({ content: text, isError: true });
    }
    expect(JSON.parse((await run('test_provider_connection', { provider_id: 'second' })).content)).toEqual({
      provider_id: 'second',
      provider_name: 'home',
      connected: true,
      model_count: 2,
      sample_models: ['llama3.2:latest', 'qwen3.5:latest'],
    });
  });
});

describe('the local AI tools', () => {
  const recorded = () =>
    rows(db, 'SELECT runtime_state, desired_state, autostart, metadata_json FROM managed_services');

  it('control the runtime and record each step in its managed-service row', async () => {
    expect(await run('local_ai_control', { action: 'reboot' })).toMatchObject({
      content: 'local_ai_control requires action=start|stop|restart|repair.',
      isError: true,
    });
    const started = JSON.parse((await run('local_ai_control', { action: 'start' })).content);
    expect(started).toMatchObject({ action: 'start', message: 'Did start.' });
    expect(recorded()).toMatchObject([{ runtime_state: 'running', desired_state: 'running', autostart: 1 }]);
    expect(JSON.parse(String(recorded()[0]?.metadata_json))).toMatchObject({
      source: 'internal_tool_control',
      action: 'start',
    });
    await run('local_ai_control', { action: 'stop' });
    expect(recorded()).toMatchObject([{ runtime_state: 'stopped', desired_state: 'running' }]);
  });

  it('install a known model by a loose name and refuse removal without confirmation', async () => {
    bridge.commands.set('pull_local_ai_model', () => null);
    const installed = JSON.parse((await run('local_model_install', { model: ' gemma-4 ' })).content);
    expect(installed).toMatchObject({
      model: expect.any(String),
      label: 'Gemma 4',
      control: { action: 'restart' },
    });
    expect(bridge.calls.find((call) => call.cmd === 'pull_local_ai_model')?.args).toEqual({
      model: installed.model,
    });
    const refusals: [Record<string, unknown>, string][] = [
      [{}, 'local_model_remove requires model.'],
      [{ model: 'x' }, 'local_model_remove is destructive and requires confirm=true.'],
    ];
    for (const [input, text] of refusals) {
      expect(await run('local_model_remove', input)).toMatchObject({ content: text, isError: true });
    }
    expect(bridge.calls.some((call) => call.cmd === 'remove_local_ai_model')).toBe(false);
  });

  it('select a model as the default only when one provider model matches', async () => {
    await addOllama('Home', 'home');
    await addOllama('Lab', 'lab');
    bridge.commands.set('list_ollama_models', () => ['llama3.2:latest']);
    expect(await run('local_model_select', {})).toMatchObject({ content: 'local_model_select requires model.' });
    expect(await run('local_model_select', { model: 'llama3.2:latest' })).toMatchObject({
      content: 'Multiple models match that request. Use a full provider:model id.',
      isError: true,
    });
    const chosen = JSON.parse(
      (await run('local_model_select', { model: 'lab:llama3.2:latest' })).content,
    );
    expect(chosen).toEqual({ provider_id: 'lab', provider_name: 'Lab', model: 'llama3.2:latest' });
    const stored = rows(
      db,
      "SELECT key, value FROM settings WHERE key IN ('default_model', 'last_selected_model') ORDER BY key",
    );
    expect(stored.map((row) => [row.key, JSON.parse(String(row.value))])).toEqual([
      ['default_model', { providerId: 'lab', model: 'llama3.2:latest' }],
      ['last_selected_model', { providerId: 'lab', model: 'llama3.2:latest' }],
    ]);
  });

  it('are classed: reads without asking, changes for approval', () => {
    const names = [
      'list_providers',
      'configure_provider',
      'list_provider_models',
      'test_provider_connection',
      'local_ai_status',
      'local_ai_control',
      'local_model_list',
      'local_model_install',
      'local_model_remove',
      'local_model_select',
    ];
    expect(names.map((name) => builtinTool(name)?.permission)).toEqual([
      'app.read',
      'app.manage',
      'app.read',
      'app.read',
      'app.read',
      'app.manage',
      'app.read',
      'app.manage',
      'app.manage',
      'app.manage',
    ]);
  });
});

describe('a provider call shown in the chat and on its approval card', () => {
  it('hides the API key the model passes on', () => {
    const call = {
      id: 'c1',
      name: 'configure_provider',
      input: { action: 'create', type: 'openai', api_key: 'sk-abcdefwxyz' },
    };
    expect(summarizeToolInput(call)).toBe('{"action":"create","type":"openai","api_key":"[hidden]"}');
  });
});
