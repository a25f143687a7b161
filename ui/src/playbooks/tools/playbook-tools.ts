// The model's Playbook tools: list and read playbooks, create, change, copy and delete them, and
// run them in a chat or as a dry-run plan.
import { isJsonRecord } from '../../lib/json-record';
import { getBuiltInPlaybooks } from '../builtin-playbooks';
import { findPlaybook, listAccessiblePlaybooks } from '../playbook-lookup';
import { generatePlaybookBody, normalisePlaybookManifest } from '../playbook-manifest';
import {
  deletePlaybook,
  listAvailablePlaybooks,
  updatePlaybook,
  upsertPlaybook,
  type PlaybookSettings,
} from '../playbook-records';
import {
  dryRunPlaybook,
  PlaybookInputError,
  runPlaybookInChat,
  type ChatRunDeps,
  type ChatRunInput,
  type DryRunDeps,
} from '../playbook-run';
import { isBuiltInPlaybookId, type Playbook, type PlaybookScope } from '../playbook-types';
import {
  answer,
  type AppTool,
  objectSchema,
  pretty,
  registerAppTools,
  str,
  textProperty,
  TOOL,
  type ToolCall,
  type ToolCallResult,
  type ToolExecutionContext,
  type ToolInput,
  type ToolRegistry,
  toolRegistry,
} from '../../tools';

export interface PlaybookToolServices {
  chatRun(): ChatRunDeps;
  dryRun: DryRunDeps;
}

const ACTIONS = ['create', 'update', 'delete', 'save_builtin'] as const;
const READ_ONLY_TEXT = 'Built-in Playbooks are read-only. Save a copy first if you want to edit one.';
const NOT_DELETABLE_TEXT = 'Built-in Playbooks cannot be deleted. Save a copy first if you want to change one.';

/** A playbook as the tools answer it. */
export function playbookToolForm(playbook: Playbook) {
  return {
    id: playbook.id,
    name: playbook.name,
    description: playbook.description,
    scope_type: playbook.scope_type,
    workspace_path: playbook.workspace_path,
    provider_id: playbook.provider_id,
    model: playbook.model,
    auto_refine_enabled: playbook.auto_refine_enabled,
    data_protection_enabled: playbook.data_protection_enabled,
    data_protection_tool_outputs_enabled: playbook.data_protection_tool_outputs_enabled,
    builtin: isBuiltInPlaybookId(playbook.id),
    input_count: playbook.manifest.inputs.length,
    manifest: playbook.manifest,
    body_markdown: playbook.body_markdown,
    source_conversation_id: playbook.source_conversation_id,
    source_session_id: playbook.source_session_id,
    last_run_at: playbook.last_run_at,
    last_dry_run_at: playbook.last_dry_run_at,
    created_at: playbook.created_at,
    updated_at: playbook.updated_at,
  };
}

const workspaceOf = (input: ToolInput, context: ToolExecutionContext) =>
  str(input.workspace_path)?.trim() ?? context.workspacePath ?? null;

const reference = (input: ToolInput) => ({ id: str(input.playbook_id), name: str(input.playbook_name) });

const flag = (value: unknown) => (typeof value === 'boolean' ? value : undefined);

function settingsOf(input: ToolInput): PlaybookSettings {
  const settings: PlaybookSettings = {};
  const autoRefine = flag(input.auto_refine_enabled);
  const protect = flag(input.data_protection_enabled);
  const protectOutputs = flag(input.data_protection_tool_outputs_enabled);
  if (autoRefine !== undefined) settings.autoRefineEnabled = autoRefine;
  if (protect !== undefined) settings.dataProtectionEnabled = protect;
  if (protectOutputs !== undefined) settings.dataProtectionToolOutputsEnabled = protectOutputs;
  return settings;
}

function scopeOf(input: ToolInput, workspacePath: string | null, fallback: PlaybookScope): PlaybookScope {
  if (input.scope_type === 'personal' || input.scope_type === 'workspace') return input.scope_type;
  return workspacePath ? 'workspace' : fallback;
}

const saved = (call: ToolCall, playbook: Playbook, extra: Record<string, unknown> = {}) =>
  answer(call, pretty({ playbook: playbookToolForm(playbook), saved: true, ...extra }));

/** Applies the given switches after the save; the stored playbook when none are given. */
async function withSwitches(playbook: Playbook, input: ToolInput): Promise<Playbook> {
  const settings = settingsOf(input);
  return Object.keys(settings).length ? updatePlaybook(playbook.id, settings) : playbook;
}

async function createTool(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  const input = call.input;
  const name = str(input.name);
  if (!name) return answer(call, 'configure_playbook create requires name.', true);
  const body = str(input.body_markdown);
  if (!isJsonRecord(input.manifest) && !body) {
    return answer(call, 'configure_playbook create requires manifest or body_markdown.', true);
  }
  const workspacePath = workspaceOf(input, context);
  const playbook = await upsertPlaybook({
    name,
    description: str(input.description) ?? '',
    scopeType: scopeOf(input, workspacePath, 'personal'),
    workspacePath,
    manifest: input.manifest ?? {},
    bodyMarkdown: body ?? null,
    sourceConversationId: str(input.source_conversation_id) ?? null,
    sourceSessionId: str(input.source_session_id) ?? null,
  });
  return saved(call, await withSwitches(playbook, input));
}

async function updateTool(call: ToolCall, context: ToolExecutionContext, current: Playbook): Promise<ToolCallResult> {
  if (isBuiltInPlaybookId(current.id)) return answer(call, READ_ONLY_TEXT, true);
  const input = call.input;
  const name = str(input.name) ?? current.name;
  const description = typeof input.description === 'string' ? input.description : current.description;
  const manifest = isJsonRecord(input.manifest) ? normalisePlaybookManifest(input.manifest) : current.manifest;
  const regenerate = str(input.name) !== undefined || typeof input.description === 'string' || isJsonRecord(input.manifest);
  const body =
    str(input.body_markdown) ?? (regenerate ? generatePlaybookBody(name, description, manifest) : current.body_markdown);
  const scopeType = input.scope_type === 'personal' || input.scope_type === 'workspace' ? input.scope_type : current.scope_type;
  const playbook = await upsertPlaybook({
    id: current.id,
    name,
    description,
    scopeType,
    workspacePath: str(input.workspace_path) ?? current.workspace_path ?? context.workspacePath ?? null,
    manifest,
    bodyMarkdown: body,
    sourceConversationId: str(input.source_conversation_id) ?? current.source_conversation_id,
    sourceSessionId: str(input.source_session_id) ?? current.source_session_id,
    ...settingsOf(input),
  });
  return saved(call, playbook);
}

async function saveBuiltInTool(call: ToolCall, context: ToolExecutionContext, builtIn: Playbook): Promise<ToolCallResult> {
  if (!isBuiltInPlaybookId(builtIn.id)) return answer(call, 'save_builtin only works with built-in Playbooks.', true);
  const input = call.input;
  const workspacePath = workspaceOf(input, context);
  const playbook = await upsertPlaybook({
    name: str(input.name) ?? builtIn.name,
    description: typeof input.description === 'string' ? input.description : builtIn.description,
    scopeType: scopeOf(input, workspacePath, builtIn.scope_type),
    workspacePath,
    manifest: isJsonRecord(input.manifest) ? input.manifest : builtIn.manifest,
    bodyMarkdown: str(input.body_markdown) ?? (isJsonRecord(input.manifest) ? null : builtIn.body_markdown),
    sourceConversationId: str(input.source_conversation_id) ?? null,
    sourceSessionId: str(input.source_session_id) ?? null,
  });
  return saved(call, await withSwitches(playbook, input), { source: 'builtin' });
}

async function configurePlaybook(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  const action = call.input.action;
  if (!ACTIONS.includes(action as (typeof ACTIONS)[number])) {
    return answer(call, 'configure_playbook requires action=create|update|delete|save_builtin.', true);
  }
  if (action === 'create') return createTool(call, context);
  const playbook = await findPlaybook(reference(call.input), workspaceOf(call.input, context));
  if (action === 'update') return updateTool(call, context, playbook);
  if (action === 'save_builtin') return saveBuiltInTool(call, context, playbook);
  if (isBuiltInPlaybookId(playbook.id)) return answer(call, NOT_DELETABLE_TEXT, true);
  await deletePlaybook(playbook.id);
  return answer(call, pretty({ id: playbook.id, name: playbook.name, deleted: true }));
}

async function listPlaybooks(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  const workspacePath = workspaceOf(call.input, context);
  const source = call.input.source;
  const playbooks =
    source === 'saved'
      ? await listAvailablePlaybooks(workspacePath)
      : source === 'builtin'
        ? getBuiltInPlaybooks(workspacePath)
        : await listAccessiblePlaybooks(workspacePath);
  if (playbooks.length === 0) return answer(call, 'No Playbooks matched that scope.');
  return answer(call, pretty(playbooks.map(playbookToolForm)));
}

async function getPlaybookTool(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  return answer(call, pretty(playbookToolForm(await findPlaybook(reference(call.input), workspaceOf(call.input, context)))));
}

function runInputOf(call: ToolCall, context: ToolExecutionContext, playbook: Playbook): ChatRunInput {
  const input = call.input;
  const provider = isJsonRecord(context.providerConfig) ? str(context.providerConfig.id) : undefined;
  return {
    playbook,
    inputValues: isJsonRecord(input.input_values) ? input.input_values : {},
    conversationId: str(input.conversation_id) ?? context.conversationId ?? null,
    workspacePath: workspaceOf(input, context),
    given: { providerId: str(input.provider_id), providerName: str(input.provider_name), model: str(input.model) },
    fallback: { providerId: provider ?? null, model: context.model ?? null },
  };
}

function runTool(services: PlaybookToolServices) {
  return async (call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> => {
    const playbook = await findPlaybook(reference(call.input), workspaceOf(call.input, context));
    const runInput = runInputOf(call, context, playbook);
    try {
      if (call.input.mode === 'dry_run') {
        const preview = await dryRunPlaybook(services.dryRun, runInput);
        return answer(call, pretty({ playbook: playbookToolForm(playbook), mode: 'dry_run', preview }));
      }
      const conversation = await runPlaybookInChat(services.chatRun(), runInput);
      return answer(
        call,
        pretty({ playbook_id: playbook.id, playbook_name: playbook.name, mode: 'run', conversation_id: conversation.id, started: true }),
      );
    } catch (error) {
      if (!(error instanceof PlaybookInputError)) throw error;
      const { errorsByKey, missingRequiredKeys } = error.validated;
      return answer(
        call,
        pretty({ error: error.message, errors_by_key: errorsByKey, missing_required_keys: missingRequiredKeys }),
        true,
      );
    }
  };
}

const playbookRef = {
  playbook_id: textProperty('Id of the playbook ("builtin:…" for a built-in).'),
  playbook_name: textProperty('Name of the playbook, when no id is given.'),
  workspace_path: textProperty('Workspace folder; else the current one.'),
};

const switches = {
  auto_refine_enabled: { type: 'boolean', description: 'Propose improvements after runs.' },
  data_protection_enabled: { type: 'boolean', description: 'Redact the run prompt on the device before sending.' },
  data_protection_tool_outputs_enabled: { type: 'boolean', description: 'Redact tool outputs of runs.' },
};

function tools(services: PlaybookToolServices): Record<string, AppTool> {
  return {
    [TOOL.list_playbooks]: {
      schema: {
        description: 'Lists the saved playbooks of the workspace and the built-in ones.',
        input_schema: objectSchema({
          source: { type: 'string', enum: ['all', 'saved', 'builtin'], description: 'Which playbooks; default all.' },
          workspace_path: playbookRef.workspace_path,
        }),
      },
      run: listPlaybooks,
    },
    [TOOL.get_playbook]: {
      schema: { description: 'Returns one playbook with its manifest and instructions.', input_schema: objectSchema(playbookRef) },
      run: getPlaybookTool,
    },
    [TOOL.configure_playbook]: {
      schema: {
        description: 'Creates, updates, deletes a playbook, or saves an editable copy of a built-in one.',
        input_schema: objectSchema(
          {
            action: { type: 'string', enum: [...ACTIONS] },
            ...playbookRef,
            name: textProperty('Name of the playbook.'),
            description: textProperty('One-sentence description.'),
            scope_type: { type: 'string', enum: ['personal', 'workspace'] },
            manifest: {
              type: 'object',
              description:
                'intentSummary, whenToUse, inputs [{key, label, type (string|path|secret), required, description}], approvals, guardrails, steps [{title, detail}], successCriteria, examples.',
            },
            body_markdown: textProperty('Markdown instructions; generated from the manifest when absent.'),
            source_conversation_id: textProperty('Conversation the playbook was taught from.'),
            source_session_id: textProperty('Session the playbook was taught from.'),
            ...switches,
          },
          ['action'],
        ),
      },
      run: configurePlaybook,
    },
    [TOOL.run_playbook]: {
      schema: {
        description: 'Runs a playbook as a new turn of a chat, or makes a dry-run plan without executing anything.',
        input_schema: objectSchema({
          ...playbookRef,
          mode: { type: 'string', enum: ['run', 'dry_run'], description: 'Default run.' },
          input_values: { type: 'object', description: "Values of the playbook's inputs by key." },
          provider_id: textProperty('Provider to run with.'),
          provider_name: textProperty('Provider to run with, by name.'),
          model: textProperty('Model to run with.'),
          conversation_id: textProperty('Conversation to run in; else the current one.'),
        }),
      },
      run: runTool(services),
    },
  };
}

/** Adds the four Playbook tools; returns a function that removes them again. */
export function registerPlaybookTools(services: PlaybookToolServices, registry: ToolRegistry = toolRegistry): () => void {
  return registerAppTools(registry, tools(services));
}
