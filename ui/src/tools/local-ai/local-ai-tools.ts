// The model's local-AI tools: the managed runtime's status and control, its models (list,
// install, remove) and choosing a model as the default. After each step the runtime's
// managed-service record is brought up to date.
import { buildModelCatalog } from '../../models/providers/model-catalog';
import { invoke } from '../../lib/backend';
import { listProviderModels } from '../../models/lists/model-list-loader';
import { rememberSelectedModel, setDefaultModel } from '../../models/lists/model-selection';
import type { LocalAiAction } from '../../models/local-runtime/local-ai-commands';
import type { LocalAiStatus } from '../../models/local-runtime/local-ai-status';
import { type ManagedRecordUpdate, recordManagedRuntime } from '../../models/local-runtime/managed-record';
import { defaultModel } from '../../models/downloads/recommended-models';
import { useProvidersStore } from '../../models/providers/providers-store';
import '../../models/downloads/download-commands';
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
import { localModelToInstall, matchCatalogModel } from './local-model-match';

const ACTIONS: readonly LocalAiAction[] = ['start', 'stop', 'restart', 'repair'];

const managedModels = () => invoke('list_local_ai_models').catch(() => null);

/** What a control step records: only the runtime state for a stop. */
function controlRecord(action: LocalAiAction): Omit<ManagedRecordUpdate, 'source'> {
  if (action === 'stop') return { runtimeState: 'stopped', metadata: { action } };
  return {
    installState: 'installed',
    runtimeState: 'running',
    desiredState: 'running',
    autostart: true,
    metadata: { action },
  };
}

async function control(action: LocalAiAction) {
  const result = await invoke('control_local_ai', { action });
  await recordManagedRuntime(result.status, { source: 'internal_tool_control', ...controlRecord(action) });
  return result;
}

const runtimeOf = (status: LocalAiStatus) => status.default_provider_type ?? 'llamacpp';

async function status(call: ToolCall): Promise<ToolCallResult> {
  const detected = await invoke('detect_local_ai');
  const models = await managedModels();
  await recordManagedRuntime(detected, { source: 'internal_tool_status' });
  return answer(call, pretty({ status: detected, managed_models: models }));
}

async function controlTool(call: ToolCall): Promise<ToolCallResult> {
  const action = call.input.action as LocalAiAction;
  if (!ACTIONS.includes(action)) {
    return answer(call, 'local_ai_control requires action=start|stop|restart|repair.', true);
  }
  return answer(call, pretty(await control(action)));
}

async function modelList(call: ToolCall): Promise<ToolCallResult> {
  const detected = await invoke('detect_local_ai');
  const listed = await invoke('list_local_ai_models');
  await recordManagedRuntime(detected, { source: 'internal_tool_model_list' });
  return answer(
    call,
    pretty({
      provider_type: listed.provider_type,
      installed_models: listed.models,
      recommended_model: defaultModel(runtimeOf(detected)),
      status: detected,
    }),
  );
}

async function install(call: ToolCall): Promise<ToolCallResult> {
  const detected = await invoke('detect_local_ai');
  const model = localModelToInstall(runtimeOf(detected), str(call.input.model) ?? '');
  if (!model) return answer(call, 'local_model_install needs a model or a detectable recommendation.', true);
  await invoke('pull_local_ai_model', { model: model.id });
  const restarted = await invoke('control_local_ai', { action: 'restart' }).catch(() =>
    invoke('control_local_ai', { action: 'start' }),
  );
  await recordManagedRuntime(restarted.status, {
    source: 'internal_tool_model_install',
    ...controlRecord('restart'),
    selectedModel: model.id,
  });
  return answer(
    call,
    pretty({
      model: model.id,
      label: 'label' in model ? model.label : null,
      control: restarted,
      managed_models: await managedModels(),
    }),
  );
}

async function remove(call: ToolCall): Promise<ToolCallResult> {
  const model = str(call.input.model);
  if (!model) return answer(call, 'local_model_remove requires model.', true);
  if (call.input.confirm !== true) {
    return answer(call, 'local_model_remove is destructive and requires confirm=true.', true);
  }
  const removal = await invoke('remove_local_ai_model', { model });
  await recordManagedRuntime(removal.status, { source: 'internal_tool_model_remove' });
  return answer(call, pretty(removal));
}

async function select(call: ToolCall): Promise<ToolCallResult> {
  const request = str(call.input.model);
  if (!request) return answer(call, 'local_model_select requires model.', true);
  await useProvidersStore.getState().loadProviders();
  const providers = useProvidersStore.getState().persistedProviders;
  const catalog = await buildModelCatalog(providers, (provider) => listProviderModels(provider));
  const match = matchCatalogModel(catalog, request);
  if (match.kind === 'several') {
    return answer(call, 'Multiple models match that request. Use a full provider:model id.', true);
  }
  if (match.kind === 'none') return answer(call, `No provider offers a model matching '${request}'.`, true);
  const choice = { providerId: match.choice.providerId, model: match.choice.model };
  await setDefaultModel(choice);
  await rememberSelectedModel(choice);
  return answer(
    call,
    pretty({ provider_id: choice.providerId, provider_name: match.choice.providerName, model: choice.model }),
  );
}


const model = textProperty('Model id or name.');

const TOOLS: Record<string, AppTool> = {
  [TOOL.local_ai_status]: {
    schema: {
      description: "Shows the local AI runtime's status and its installed models.",
      input_schema: objectSchema({}),
    },
    run: status,
    backendCommands: ['detect_local_ai', 'list_local_ai_models'],
  },
  [TOOL.local_ai_control]: {
    schema: {
      description: 'Starts, stops, restarts or repairs the local AI runtime.',
      input_schema: objectSchema({ action: { type: 'string', enum: [...ACTIONS] } }, ['action']),
    },
    run: controlTool,
    backendCommands: ['control_local_ai'],
  },
  [TOOL.local_model_list]: {
    schema: {
      description: 'Lists the installed local models and the one recommended for this computer.',
      input_schema: objectSchema({}),
    },
    run: modelList,
    backendCommands: ['detect_local_ai', 'list_local_ai_models'],
  },
  [TOOL.local_model_install]: {
    schema: {
      description: 'Downloads a local model (default: the recommended one) and restarts the runtime.',
      input_schema: objectSchema({ model }),
    },
    run: install,
    backendCommands: ['detect_local_ai', 'pull_local_ai_model', 'control_local_ai'],
  },
  [TOOL.local_model_remove]: {
    schema: {
      description: 'Deletes an installed local model.',
      input_schema: objectSchema(
        { model, confirm: { type: 'boolean', description: 'Must be true: the files are deleted.' } },
        ['model', 'confirm'],
      ),
    },
    run: remove,
    backendCommands: ['remove_local_ai_model'],
  },
  [TOOL.local_model_select]: {
    schema: {
      description: 'Makes a model the default for new chats, as provider:model, id or name.',
      input_schema: objectSchema({ model }, ['model']),
    },
    run: select,
  },
};

/** Adds the six local-AI tools; returns a function that removes them again. */
export function registerLocalAiTools(registry: ToolRegistry = toolRegistry): () => void {
  return registerAppTools(registry, TOOLS);
}
