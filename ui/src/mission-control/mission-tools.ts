// The agent's Mission Control tools: list missions and presets, save a preset, spawn a helper.
import type { ProviderConfig } from '../models/providers/provider-types';
import {
  answer,
  registerAppTools,
  str,
  type ToolCall,
  type ToolCallResult,
  type ToolExecutionContext,
  type ToolInput,
  type ToolRegistry,
  toolRegistry,
} from '../tools';
import { type HelperQueue, WaitCancelled } from './helper-queue';
import { runHelper } from './helper-run';
import { pendingDecisionCount } from './mission-rules';
import type { MissionStore } from './mission-store';
import { createCustomPreset, findPreset, presetToolPolicy } from './presets';
import type { SubagentServices } from './subagent-runtime';
import { MISSION_TOOL_SCHEMAS } from './tool-definitions';
import type { TaskCard, TaskForcePreset } from './types';

export interface MissionToolServices {
  store: MissionStore;
  queue: HelperQueue;
  subagents: SubagentServices;
}

type MissionToolRun = (
  services: MissionToolServices,
  input: ToolInput,
  context: ToolExecutionContext,
) => Promise<string | { error: string }>;

const flag = (value: unknown) => value === true;

function textList(value: unknown): string[] | undefined {
  const items = Array.isArray(value) ? value : typeof value === 'string' ? value.split('\n') : [];
  const lines = items
    .filter((item): item is string => typeof item === 'string')
    .map((item) => item.replace(/^\s*[-*]\s*/, '').trim())
    .filter((item) => item !== '');
  return lines.length > 0 ? lines : undefined;
}

const toolPolicyOf = (input: ToolInput) => ({
  shell: flag(input.allow_workspace_tools),
  editFiles: flag(input.allow_edit_files),
  web: flag(input.allow_web_fetch),
  webSearch: flag(input.allow_web_search),
});

const listMissions: MissionToolRun = async ({ store }) => {
  const { runs } = store.snapshot();
  if (runs.length === 0) return 'No active Mission Control missions yet.';
  return runs
    .flatMap((mission) => {
      const active = mission.cards.filter(
        (card) => card.status === 'running' || card.status === 'waiting_on_approval',
      ).length;
      return [
        `- ${mission.objective} (${mission.id})`,
        `  Source chat: ${mission.sourceConversationId}`,
        `  Status: ${mission.status}`,
        `  Helpers: ${mission.cards.length} total, ${active} active, ${pendingDecisionCount(mission)} approvals pending`,
        `  Latest: ${mission.runLog[0] ?? 'Mission opened'}`,
      ];
    })
    .join('\n');
};

function presetTools(preset: TaskForcePreset): string {
  const policy = presetToolPolicy(preset);
  const allowed = [
    ...(policy.editFiles ? ['edit files'] : []),
    ...(policy.shell ? ['run commands'] : []),
    ...(policy.web ? ['web fetch'] : []),
    ...(policy.webSearch ? ['web search'] : []),
  ];
  return allowed.length > 0 ? ['read/search files', ...allowed].join(', ') : 'focused chat only';
}

const listPresets: MissionToolRun = async ({ store }, input) => {
  const details = input.include_details !== false;
  return store
    .presets()
    .flatMap((preset) => [
      `- ${preset.name} (${preset.id})`,
      ...(details
        ? [
            `  Role: ${preset.role}`,
            `  Use when: ${preset.whenToUse}`,
            `  Tools: ${presetTools(preset)}`,
            `  Output: ${preset.outputContract.join('; ')}`,
          ]
        : []),
    ])
    .join('\n');
};

const createPreset: MissionToolRun = async ({ store }, input) => {
  const name = str(input.name)?.trim();
  const role = str(input.role)?.trim();
  const prompt = str(input.prompt)?.trim();
  if (!name || !role || !prompt) {
    return { error: 'create_task_force_agent requires non-empty name, role, and prompt.' };
  }
  const preset = createCustomPreset({
    name,
    role,
    promptStarter: prompt,
    whenToUse: str(input.when_to_use),
    boundaries: textList(input.boundaries),
    outputContract: textList(input.output_contract),
    toolPolicy: toolPolicyOf(input),
    createdBy: 'commander',
  });
  store.addPreset(preset);
  return [
    `Created Task Force preset: ${preset.name} (${preset.id}).`,
    `Tools: ${preset.tools.join(', ')}.`,
    'It is now available to Mission Control and future spawn_subagent calls in this app session.',
  ].join('\n');
};

function spawnPreset(store: MissionStore, input: ToolInput, task: string): TaskForcePreset {
  const presetId = str(input.preset_id);
  const named = presetId ? findPreset(store.presets(), presetId) : undefined;
  if (named) return named;
  const preset = createCustomPreset({
    name: str(input.agent_name)?.trim() || 'Fresh Helper',
    role: str(input.role)?.trim() || 'Focused fresh-context helper for the current mission.',
    promptStarter:
      str(input.prompt)?.trim() || task || 'Complete the assigned task and return a concise handoff.',
    toolPolicy: toolPolicyOf(input),
    ephemeral: true,
  });
  store.addPreset(preset);
  return preset;
}

const spawn: MissionToolRun = async ({ store, queue, subagents }, input, context) => {
  const task = str(input.task)?.trim();
  if (!task) return { error: 'spawn_subagent requires a non-empty task.' };
  const conversationId = context.conversationId;
  if (!conversationId) {
    return { error: 'Cannot spawn a subagent because no active conversation is attached.' };
  }
  const providerConfig = context.providerConfig as ProviderConfig | undefined;
  if (!providerConfig || !context.model) {
    return { error: 'Cannot spawn a subagent because no provider/model is selected.' };
  }
  const preset = spawnPreset(store, input, task);
  const opening = {
    conversationId,
    missionId: str(input.mission_id),
    objective: str(input.objective)?.trim() || task,
  };
  const description = str(input.prompt)?.trim() || preset.promptStarter;
  const dependencies = textList(input.dependencies);
  let card: TaskCard;
  let waiting: TaskCard | null = null;
  if (queue.hasFreeSlot()) {
    card = store.startCard({ ...opening, preset, title: task, description, dependencies }).card;
  } else {
    const mission = store.openMission(opening);
    card = store.queueCard(mission.id, { title: task, description, owner: preset, dependencies })!;
    waiting = card;
  }
  const missionId = card.missionId;
  const place = {
    providerConfig,
    availableProviders: context.availableProviders as ProviderConfig[] | undefined,
    model: context.model,
    workspacePath: context.workspacePath ?? null,
    directoryAccess: context.directoryAccess,
  };
  let outcome;
  try {
    outcome = await queue.runInSlot(
      waiting,
      () => {
        if (waiting) store.assignCard(missionId, card.id, preset);
        return runHelper(store, subagents, {
          missionId,
          cardId: card.id,
          preset,
          place,
          successCriteria: textList(input.output_contract),
          approvalRules: textList(input.boundaries),
          signal: context.signal,
        });
      },
      context.signal,
    );
  } catch (error) {
    if (!(error instanceof WaitCancelled)) throw error;
    outcome = { ok: false as const, message: 'The helper was stopped before it started.' };
  }
  if (!outcome.ok) return { error: `Subagent failed: ${outcome.message}` };
  return [
    `${preset.name} finished the subagent task.`,
    `Mission Control mission: ${missionId}`,
    `Mission Control card: ${card.title}`,
    `Child conversation: ${outcome.childConversationId}`,
    '',
    outcome.handoff.trim() || '(No final handoff text.)',
  ].join('\n');
};

const RUNS: Record<string, MissionToolRun> = {
  list_missions: listMissions,
  list_task_force_agents: listPresets,
  create_task_force_agent: createPreset,
  spawn_subagent: spawn,
};

export async function runMissionTool(
  services: MissionToolServices,
  call: ToolCall,
  context: ToolExecutionContext,
): Promise<ToolCallResult> {
  const run = RUNS[call.name];
  if (!run) return answer(call, `Unknown Mission Control tool: ${call.name}`, true);
  const outcome = await run(services, call.input, context);
  return typeof outcome === 'string' ? answer(call, outcome) : answer(call, outcome.error, true);
}

/** Adds the four tools; returns a function that removes them again. */
export function registerMissionTools(
  services: MissionToolServices,
  registry: ToolRegistry = toolRegistry,
): () => void {
  return registerAppTools(
    registry,
    Object.fromEntries(
      Object.entries(MISSION_TOOL_SCHEMAS).map(([name, schema]) => [
        name,
        { schema, run: (call: ToolCall, context: ToolExecutionContext) => runMissionTool(services, call, context) },
      ]),
    ),
  );
}
