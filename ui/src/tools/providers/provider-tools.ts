// The model's provider tools: list and configure providers through the backend, which keeps API
// keys in the keychain, and list or check a provider's models through its adapter. A key never
// comes back to the model.
import { invoke } from '../../lib/backend';
import { listProviderModels } from '../../models/lists/model-list-loader';
import type { ProviderConfig } from '../../models/providers/provider-types';
import { useProvidersStore } from '../../models/providers/providers-store';
import {
  answer,
  type AppTool,
  registerAppTools,
  objectSchema,
  pretty,
  str,
  textProperty,
} from '../app/app-tool-kit';
import { type ToolRegistry, toolRegistry } from '../tool-registry';
import { TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult } from '../types';
import { withoutKeyPreviews } from './provider-tool-commands';

const ACTIONS = ['create', 'update', 'delete'];
const SAMPLE_SIZE = 10;

async function listProviders(call: ToolCall): Promise<ToolCallResult> {
  const providers = await invoke('app_list_providers');
  if (providers.length === 0) return answer(call, 'No providers are configured in Vesk Tarn.');
  return answer(call, pretty(withoutKeyPreviews(providers)));
}

async function configureProvider(call: ToolCall): Promise<ToolCallResult> {
  const action = str(call.input.action);
  if (!action || !ACTIONS.includes(action)) {
    return answer(call, 'configure_provider requires action=create, update, or delete.', true);
  }
  const configured = await invoke('app_configure_provider', { input: { ...call.input, action } });
  await useProvidersStore.getState().loadProviders();
  return answer(call, pretty(withoutKeyPreviews(configured)));
}

/** The provider a call names, or the answer to give instead. */
async function providerOfCall(
  call: ToolCall,
): Promise<{ provider: ProviderConfig } | { result: ToolCallResult }> {
  await useProvidersStore.getState().loadProviders();
  const providers = useProvidersStore.getState().persistedProviders;
  const id = str(call.input.provider_id);
  if (id) {
    const provider = providers.find((candidate) => candidate.id === id);
    return provider ? { provider } : { result: answer(call, `Provider ${id} was not found.`, true) };
  }
  const name = str(call.input.provider_name);
  if (name) {
    const wanted = name.trim().toLowerCase();
    const named = providers.filter((candidate) => candidate.name.trim().toLowerCase() === wanted);
    if (named.length === 1) return { provider: named[0]! };
    const text =
      named.length > 1
        ? `Multiple providers share the name '${name}'. Use provider_id instead.`
        : `Provider '${name}' was not found.`;
    return { result: answer(call, text, true) };
  }
  if (providers.length === 1) return { provider: providers[0]! };
  return { result: answer(call, 'Provide provider_id or provider_name.', true) };
}

async function providerModels(call: ToolCall): Promise<ToolCallResult> {
  const found = await providerOfCall(call);
  if ('result' in found) return found.result;
  const { provider } = found;
  const models = await listProviderModels(provider, { bypassCache: true });
  return answer(call, pretty({ provider_id: provider.id, provider_name: provider.name, models }));
}

async function testConnection(call: ToolCall): Promise<ToolCallResult> {
  const found = await providerOfCall(call);
  if ('result' in found) return found.result;
  const { provider } = found;
  const models = await listProviderModels(provider, { bypassCache: true });
  return answer(
    call,
    pretty({
      provider_id: provider.id,
      provider_name: provider.name,
      connected: true,
      model_count: models.length,
      sample_models: models.slice(0, SAMPLE_SIZE),
    }),
  );
}

const providerTarget = objectSchema({
  provider_id: textProperty('Id of the provider.'),
  provider_name: textProperty('Name of the provider, when the id is not known.'),
});


const TOOLS: Record<string, AppTool> = {
  [TOOL.list_providers]: {
    schema: {
      description: 'Lists the configured model providers; API keys are never shown.',
      input_schema: objectSchema({}),
    },
    run: listProviders,
    backendCommands: ['app_list_providers'],
  },
  [TOOL.configure_provider]: {
    schema: {
      description:
        'Creates, updates or deletes a model provider. A given API key is stored in the system keychain.',
      input_schema: objectSchema(
        {
          action: { type: 'string', enum: ACTIONS },
          provider_id: textProperty('Id of the provider to update or delete.'),
          type: { type: 'string', enum: ['anthropic', 'openai', 'openrouter', 'ollama', 'mlx'] },
          name: textProperty('Display name.'),
          api_key: textProperty('API key; stored in the keychain, never shown again.'),
          base_url: textProperty('Base URL of the provider API.'),
          custom_models: {
            type: 'array',
            items: objectSchema(
              {
                id: { type: 'string' },
                model_id: { type: 'string' },
                display_name: { type: 'string' },
                capabilities: { type: 'object' },
                metadata: { type: 'object' },
              },
              ['model_id'],
            ),
          },
        },
        ['action'],
      ),
    },
    run: configureProvider,
    backendCommands: ['app_configure_provider'],
  },
  [TOOL.list_provider_models]: {
    schema: {
      description: "Lists a provider's models as its API reports them.",
      input_schema: providerTarget,
    },
    run: providerModels,
  },
  [TOOL.test_provider_connection]: {
    schema: {
      description: 'Checks that a provider answers, by listing its models.',
      input_schema: providerTarget,
    },
    run: testConnection,
  },
};

/** Adds the four provider tools; returns a function that removes them again. */
export function registerProviderTools(registry: ToolRegistry = toolRegistry): () => void {
  return registerAppTools(registry, TOOLS);
}
