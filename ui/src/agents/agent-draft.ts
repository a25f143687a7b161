// The agent dialog's draft and its rules: what can be saved and what is passed to the store.
import type { DirectoryAccessEntry } from '../tools';
import { folderName } from './agent-names';
import {
  type ApprovalMode,
  type BotRecord,
  type ChannelBinding,
  type ContainerEnvironment,
  type ContainerNetworkMode,
  CONTAINER_RUNTIME_ID,
  HOST_RUNTIME_ID,
} from './bot-types';
import type { CreateBotInput } from './agents-store';
import { bindingOfRoute, type RemoteRoute } from './channels/route-rules';
import {
  buildContainerEnvironment,
  parseLimit,
  validateCpuLimit,
  validateImageName,
  validateMemoryLimit,
  validatePackages,
} from './container-setup';

/** This device only, paired phones, or the remote route the agent already has. */
export type Reachability = 'local' | 'phones' | 'route';
export type AgentRuntime = typeof HOST_RUNTIME_ID | typeof CONTAINER_RUNTIME_ID;
export type AgentStep = 'reachability' | 'model' | 'environment' | 'identity' | 'summary';

export const AGENT_STEPS: readonly AgentStep[] = [
  'reachability',
  'model',
  'environment',
  'identity',
  'summary',
];

export interface AgentDraft {
  name: string;
  reachability: Reachability | null;
  /** The agent's binding to a remote route, kept while 'route' is chosen. */
  routeBinding: ChannelBinding | null;
  providerId: string;
  model: string;
  workspaceMode: 'managed' | 'custom';
  workspacePath: string;
  directoryAccess: DirectoryAccessEntry[];
  runtime: AgentRuntime;
  approvalMode: ApprovalMode;
  shellAccess: boolean;
  /** The user set the terminal switch; choosing the container then leaves it alone. */
  shellTouched: boolean;
  webAccess: boolean;
  networkMode: ContainerNetworkMode;
  searchLens: boolean;
  dataProtection: boolean;
  dataProtectionToolOutputs: boolean;
  workingStyle: string;
  instructions: string;
  imageMode: 'managed' | 'custom';
  customImage: string;
  aptPackages: string[];
  pythonPackages: string[];
  rebuild: boolean;
  cpuLimit: string;
  memoryLimit: string;
}

/** What the dialog knows of this device when it checks a draft. */
export interface AgentDraftContext {
  containerRuntimeAvailable: boolean;
  /** The reason Vuvaviz cannot be attached, or null when it can. */
  vuvavizProblem: string | null;
  /** The agent already uses Vuvaviz (it may keep it). */
  keepsVuvaviz?: boolean;
}

export const PHONE_BINDING: ChannelBinding = {
  channel_id: 'vesk-tarn-go',
  platform: 'vesk_mobile',
  chat_id: 'all-devices',
  trigger_word: null,
  sender_group_ids: ['anyone'],
};

export function emptyAgentDraft(): AgentDraft {
  return {
    name: '',
    reachability: null,
    routeBinding: null,
    providerId: '',
    model: '',
    workspaceMode: 'managed',
    workspacePath: '',
    directoryAccess: [],
    runtime: HOST_RUNTIME_ID,
    approvalMode: 'balanced',
    shellAccess: false,
    shellTouched: false,
    webAccess: false,
    networkMode: 'off',
    searchLens: false,
    dataProtection: false,
    dataProtectionToolOutputs: false,
    workingStyle: 'default',
    instructions: '',
    imageMode: 'managed',
    customImage: '',
    aptPackages: [],
    pythonPackages: [],
    rebuild: false,
    cpuLimit: '',
    memoryLimit: '',
  };
}

/** 'guided', 'balanced' or 'full'; any other stored value reads as 'balanced'. */
export function readApprovalMode(value: string | null | undefined): ApprovalMode {
  return value === 'guided' || value === 'full' ? value : 'balanced';
}

function reachabilityOf(binding: ChannelBinding | null): Reachability {
  if (!binding) return 'local';
  return binding.platform === PHONE_BINDING.platform ? 'phones' : 'route';
}

/** The binding a reachability gives. */
function bindingOf(draft: AgentDraft): ChannelBinding | null {
  if (draft.reachability === 'phones') return PHONE_BINDING;
  if (draft.reachability === 'route') return draft.routeBinding;
  return null;
}

/** The draft of a stored agent, for editing it. */
export function draftFromRecord(record: BotRecord, name: string): AgentDraft {
  const container = record.runtime_id === CONTAINER_RUNTIME_ID;
  return {
    ...emptyAgentDraft(),
    name,
    reachability: reachabilityOf(record.channel_binding),
    routeBinding:
      record.channel_binding && record.channel_binding.platform !== PHONE_BINDING.platform
        ? record.channel_binding
        : null,
    providerId: record.provider_id ?? '',
    model: record.model ?? '',
    workspaceMode: record.workspace_mode,
    workspacePath: record.workspace_mode === 'custom' ? (record.workspace_path ?? '') : '',
    directoryAccess: record.directory_access,
    runtime: container ? CONTAINER_RUNTIME_ID : HOST_RUNTIME_ID,
    approvalMode: readApprovalMode(record.approval_mode),
    shellAccess: record.shell_access_enabled,
    shellTouched: true,
    webAccess: record.web_access_enabled,
    networkMode: container ? record.container_network_mode : 'off',
    searchLens: record.search_lens_enabled,
    dataProtection: record.data_protection_enabled,
    dataProtectionToolOutputs: record.data_protection_tool_outputs_enabled,
    workingStyle: record.working_style ?? 'default',
    instructions: record.custom_instructions ?? '',
    imageMode: record.container_image ? 'custom' : 'managed',
    customImage: record.container_image ?? '',
    aptPackages: record.container_environment.apt_packages,
    pythonPackages: record.container_environment.python_packages,
    cpuLimit: record.container_cpu_limit === null ? '' : String(record.container_cpu_limit),
    memoryLimit:
      record.container_memory_limit_mb === null ? '' : String(record.container_memory_limit_mb),
  };
}

/** The copy a "Clone" opens: the same setup named "{name} copy". */
export function copyDraft(record: BotRecord, savedName: string | null): AgentDraft {
  const name = savedName?.trim() || folderName(record.workspace_path) || 'Agent';
  return { ...draftFromRecord(record, name), name: `${name} copy` };
}

/** Choosing "Local only" for a new agent clears its model. */
export function chooseReachability(draft: AgentDraft, reachability: Reachability, isNew: boolean) {
  const cleared = reachability === 'local' && isNew ? { providerId: '', model: '' } : {};
  return { ...draft, reachability, ...cleared };
}

/** Binding the agent to a saved remote route. */
export function chooseRoute(draft: AgentDraft, route: RemoteRoute): AgentDraft {
  return { ...draft, reachability: 'route', routeBinding: bindingOfRoute(route) };
}

/** Choosing the container also switches the terminal on unless the user has set it. */
export function chooseRuntime(draft: AgentDraft, runtime: AgentRuntime): AgentDraft {
  const next = { ...draft, runtime };
  if (runtime === CONTAINER_RUNTIME_ID && !draft.shellTouched) next.shellAccess = true;
  if (runtime === HOST_RUNTIME_ID) next.networkMode = 'off';
  return next;
}

export function setShellAccess(draft: AgentDraft, on: boolean): AgentDraft {
  return { ...draft, shellAccess: on, shellTouched: true };
}

/** Zezaro Zavi needs web reach: a host agent gets web access, an offline container "direct". */
export function setSearchLens(draft: AgentDraft, on: boolean): AgentDraft {
  if (!on) return { ...draft, searchLens: false };
  if (draft.runtime === CONTAINER_RUNTIME_ID) {
    const networkMode = draft.networkMode === 'off' ? 'direct' : draft.networkMode;
    return { ...draft, searchLens: true, networkMode };
  }
  return { ...draft, searchLens: true, webAccess: true };
}

/** The reason a network choice is not offered now, or null. */
export function networkChoiceProblem(
  draft: AgentDraft,
  mode: ContainerNetworkMode,
  context: AgentDraftContext,
): string | null {
  if (mode === 'off' && draft.searchLens) return 'Turn off Zezaro Zavi first.';
  if (mode === 'proxy_enforced' && !context.keepsVuvaviz) return context.vuvavizProblem;
  return null;
}

/** Switching the network off switches Zezaro Zavi off. */
export function setNetworkMode(draft: AgentDraft, mode: ContainerNetworkMode): AgentDraft {
  return { ...draft, networkMode: mode, searchLens: mode === 'off' ? false : draft.searchLens };
}

/** Why web access cannot be switched now, or null. */
export function webAccessLock(draft: AgentDraft): string | null {
  if (draft.runtime === CONTAINER_RUNTIME_ID && draft.networkMode === 'off') {
    return 'Turn on network first.';
  }
  if (draft.searchLens) return 'Turn off Zezaro Zavi first.';
  return null;
}

/** The first problem of the container part, or null (always null for a host agent). */
export function containerProblem(draft: AgentDraft, context: AgentDraftContext): string | null {
  if (draft.runtime !== CONTAINER_RUNTIME_ID) return null;
  if (!context.containerRuntimeAvailable) return 'Start a supported container runtime or choose Host.';
  if (draft.networkMode === 'proxy_enforced' && !context.keepsVuvaviz && context.vuvavizProblem) {
    return context.vuvavizProblem;
  }
  const image =
    draft.imageMode === 'custom'
      ? validateImageName(draft.customImage)
      : validatePackages(draft.aptPackages, draft.pythonPackages);
  return image ?? validateCpuLimit(draft.cpuLimit) ?? validateMemoryLimit(draft.memoryLimit);
}

/** Whether the step can be left with "Continue". */
export function stepReady(draft: AgentDraft, step: AgentStep, context: AgentDraftContext): boolean {
  switch (step) {
    case 'reachability':
      return draft.reachability !== null && (draft.reachability !== 'route' || draft.routeBinding !== null);
    case 'model':
      return draft.reachability === 'local' || (draft.providerId !== '' && draft.model !== '');
    case 'environment':
      if (draft.workspaceMode === 'custom' && !draft.workspacePath.trim()) return false;
      return containerProblem(draft, context) === null;
    case 'identity':
      return draft.name.trim() !== '';
    case 'summary':
      return true;
  }
}

/** Whether the whole draft can be saved. */
export function draftReady(draft: AgentDraft, context: AgentDraftContext): boolean {
  return AGENT_STEPS.every((step) => stepReady(draft, step, context));
}

/** What the store is given for a draft the dialog can save. */
export function agentInputOf(draft: AgentDraft): CreateBotInput {
  const container = draft.runtime === CONTAINER_RUNTIME_ID;
  const networkMode = container ? draft.networkMode : 'off';
  const customImage = container && draft.imageMode === 'custom';
  const input: CreateBotInput = {
    name: draft.name.trim(),
    workspace_path: draft.workspaceMode === 'custom' ? draft.workspacePath.trim() : null,
    directory_access: draft.directoryAccess,
    custom_instructions: draft.instructions.trim() || null,
    provider_id: draft.providerId || null,
    model: draft.model || null,
    working_style: draft.workingStyle === 'default' ? null : draft.workingStyle,
    runtime_id: draft.runtime,
    approval_mode: draft.approvalMode,
    shell_access_enabled: draft.shellAccess,
    container_network_mode: networkMode,
    container_network_enabled: networkMode !== 'off',
    web_access_enabled: draft.webAccess,
    container_image: customImage ? draft.customImage.trim() : null,
    container_environment: customImage
      ? { apt_packages: [], python_packages: [] }
      : buildContainerEnvironment(
          container ? draft.aptPackages : [],
          container ? draft.pythonPackages : [],
          draft.rebuild,
        ),
    data_protection_enabled: draft.dataProtection,
    data_protection_tool_outputs_enabled: draft.dataProtectionToolOutputs,
    search_lens_enabled: draft.searchLens,
    channel_binding: bindingOf(draft),
  };
  if (container) {
    input.container_cpu_limit = parseLimit(draft.cpuLimit);
    input.container_memory_limit_mb = parseLimit(draft.memoryLimit);
  }
  return input;
}

/**
 * Whether saving `input` starts or rebuilds a sandbox, so that the start-up dialog follows it:
 * every new container agent, and a container agent whose container set-up changes.
 */
export function containerSetupChanged(before: BotRecord | null, input: CreateBotInput): boolean {
  if (input.runtime_id !== CONTAINER_RUNTIME_ID) return false;
  if (!before || before.runtime_id !== CONTAINER_RUNTIME_ID) return true;
  const same = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
  const environment = (value: ContainerEnvironment | null | undefined) => ({
    apt: value?.apt_packages ?? [],
    python: value?.python_packages ?? [],
    rebuild: value?.rebuild_id ?? null,
  });
  return !(
    same(before.container_network_mode, input.container_network_mode) &&
    same(before.container_network_enabled, input.container_network_enabled) &&
    same(before.container_image, input.container_image) &&
    same(environment(before.container_environment), environment(input.container_environment)) &&
    same(before.container_cpu_limit, input.container_cpu_limit) &&
    same(before.container_memory_limit_mb, input.container_memory_limit_mb) &&
    same(before.workspace_mode === 'custom' ? before.workspace_path : null, input.workspace_path) &&
    same(before.directory_access, input.directory_access)
  );
}
