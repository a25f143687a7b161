// Per-task model choices the user makes for background work, and how a task resolves its model.
import type { ProviderConfig } from '../providers/provider-types';

export interface ModelAssignmentInfo {
  id: string;
  label: string;
  description: string;
}

export const MODEL_ASSIGNMENTS: readonly ModelAssignmentInfo[] = [
  {
    id: 'memory',
    label: 'Memory',
    description: 'Reconciles working memory and writes saved memory packs.',
  },
  {
    id: 'context_scout',
    label: 'Zividuz Eduze',
    description: 'Runs the read-only preflight that selects useful workspace context.',
  },
  {
    id: 'context_summary',
    label: 'Context Summary',
    description: 'Condenses older chat history during context compaction.',
  },
  {
    id: 'conversation_title',
    label: 'Conversation Titles',
    description: 'Names new conversations after the first assistant reply.',
  },
  {
    id: 'side_reply',
    label: 'Side Replies (/btw)',
    description: 'Answers short /btw side questions without changing the main session.',
  },
  {
    id: 'pulse',
    label: 'Davir',
    description:
      'Turns recent chats, Playbooks, schedules, and learning signals into a useful briefing.',
  },
];

export function modelAssignmentLabel(id: string | undefined): string | undefined {
  return MODEL_ASSIGNMENTS.find((assignment) => assignment.id === id)?.label;
}

export const MODEL_ASSIGNMENTS_SETTING = 'model_assignments';
export const MEMORY_OVERRIDE_SETTING = 'memory_model_override';
export const MODEL_ASSIGNMENTS_CHANGED_EVENT = 'vesk:model-assignments-changed';
export const UNAVAILABLE_ASSIGNED_PROVIDER = 'Assigned provider is unavailable';

const OBSOLETE_ASSIGNMENT_IDS = ['vision_analysis'];

export interface ModelAssignment {
  providerId: string;
  model: string;
}

export type ModelAssignments = Record<string, ModelAssignment>;

/** Where assignments are stored; the settings table in the application. */
export interface AssignmentSettings {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
}

export type AssignmentsChanged = (detail: Record<string, unknown>) => void;

export const dispatchAssignmentsChanged: AssignmentsChanged = (detail) => {
  window.dispatchEvent(new CustomEvent(MODEL_ASSIGNMENTS_CHANGED_EVENT, { detail }));
};

function readAssignment(value: unknown): ModelAssignment | null {
  if (typeof value !== 'object' || value === null) return null;
  const { providerId, model } = value as Record<string, unknown>;
  if (typeof providerId !== 'string' || typeof model !== 'string') return null;
  if (providerId.trim() === '' || model.trim() === '') return null;
  return { providerId, model };
}

function parseStored(value: unknown): { assignments: ModelAssignments; dropped: boolean } {
  const parsed = typeof value === 'string' ? safeParse(value) : value;
  const assignments: ModelAssignments = {};
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    return { assignments, dropped: false };
  }
  let dropped = false;
  for (const [id, entry] of Object.entries(parsed)) {
    const assignment = readAssignment(entry);
    if (id.trim() === '' || !assignment || OBSOLETE_ASSIGNMENT_IDS.includes(id)) dropped = true;
    else assignments[id] = assignment;
  }
  return { assignments, dropped };
}

function safeParse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/**
 * The stored assignments without invalid and obsolete entries. The older memory setting fills
 * in a missing `memory` entry; either clean-up is written back, and a failed write is ignored.
 */
export async function readModelAssignments(
  settings: AssignmentSettings,
): Promise<ModelAssignments> {
  // The older memory setting is read alongside; it counts only when no memory assignment is stored.
  const olderMemory = settings.get(MEMORY_OVERRIDE_SETTING);
  olderMemory.catch(() => undefined);
  const { assignments, dropped } = parseStored(await settings.get(MODEL_ASSIGNMENTS_SETTING));
  const writeBack = () =>
    settings.set(MODEL_ASSIGNMENTS_SETTING, assignments).catch(() => undefined);
  if (assignments.memory) {
    if (dropped) await writeBack();
    return assignments;
  }
  const memory = readAssignment(await olderMemory);
  if (memory) {
    assignments.memory = memory;
    await writeBack();
  }
  return assignments;
}

export async function setModelAssignment(
  settings: AssignmentSettings,
  assignmentId: string,
  assignment: ModelAssignment | null,
  changed: AssignmentsChanged = dispatchAssignmentsChanged,
): Promise<void> {
  const id = assignmentId.trim();
  if (id === '') return;
  const assignments = await readModelAssignments(settings);
  const valid = assignment ? readAssignment(assignment) : null;
  if (valid) assignments[id] = valid;
  else delete assignments[id];
  await settings.set(MODEL_ASSIGNMENTS_SETTING, assignments);
  if (id === 'memory') await settings.set(MEMORY_OVERRIDE_SETTING, valid);
  changed({ assignmentId: id });
}

/** Removes assignments whose provider no longer exists; answers the removed ids. */
export async function pruneModelAssignments(
  settings: AssignmentSettings,
  existingProviderIds: Iterable<string>,
  changed: AssignmentsChanged = dispatchAssignmentsChanged,
): Promise<string[]> {
  const keep = new Set(existingProviderIds);
  const assignments = await readModelAssignments(settings);
  const removed = Object.keys(assignments).filter((id) => !keep.has(assignments[id]!.providerId));
  if (removed.length === 0) return removed;
  for (const id of removed) delete assignments[id];
  await settings.set(MODEL_ASSIGNMENTS_SETTING, assignments);
  if (removed.includes('memory')) await settings.set(MEMORY_OVERRIDE_SETTING, null);
  changed({ assignmentIds: removed });
  return removed;
}

export type AssignmentSource = 'assignment' | 'fallback';

export interface ResolvedModel {
  providerConfig: ProviderConfig;
  model: string;
  source: AssignmentSource;
  configured: boolean;
  unavailableReason?: string;
}

export interface ResolveOptions {
  assignmentId: string;
  assignments: ModelAssignments;
  providers: readonly ProviderConfig[];
  fallbackProvider?: ProviderConfig | string | null;
  fallbackModel?: string | null;
}

/** The assigned provider and model when usable, else the fallback, else null. */
export function resolveModelAssignment(options: ResolveOptions): ResolvedModel | null {
  const assignment = options.assignments[options.assignmentId];
  if (assignment) {
    const provider = options.providers.find((candidate) => candidate.id === assignment.providerId);
    if (provider) {
      return {
        providerConfig: provider,
        model: assignment.model,
        source: 'assignment',
        configured: true,
      };
    }
  }
  const fallback =
    typeof options.fallbackProvider === 'string'
      ? options.providers.find((candidate) => candidate.id === options.fallbackProvider)
      : (options.fallbackProvider ?? undefined);
  const fallbackModel = options.fallbackModel?.trim() ?? '';
  if (!fallback || fallbackModel === '') return null;
  const resolved: ResolvedModel = {
    providerConfig: fallback,
    model: fallbackModel,
    source: 'fallback',
    configured: assignment !== undefined,
  };
  if (assignment) resolved.unavailableReason = UNAVAILABLE_ASSIGNED_PROVIDER;
  return resolved;
}

export interface AssignmentDescription {
  assignmentId: string;
  assignmentLabel: string | undefined;
  providerId: string | null;
  providerName: string | null;
  model: string | null;
  source: AssignmentSource | null;
  configured: boolean;
  unavailableReason: string | null;
}

export function describeModelAssignment(options: ResolveOptions): AssignmentDescription {
  const resolved = resolveModelAssignment(options);
  return {
    assignmentId: options.assignmentId,
    assignmentLabel: modelAssignmentLabel(options.assignmentId),
    providerId: resolved?.providerConfig.id ?? null,
    providerName: resolved?.providerConfig.name ?? null,
    model: resolved?.model ?? null,
    source: resolved?.source ?? null,
    configured: resolved?.configured ?? options.assignments[options.assignmentId] !== undefined,
    unavailableReason: resolved?.unavailableReason ?? null,
  };
}
