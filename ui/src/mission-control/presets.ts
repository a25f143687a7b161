// The Task Force: the six built-in presets, custom ones, their tool labels and the word match
// that picks a preset for a queued card.
import { randomId } from './text';
import type { TaskForcePreset, ToolPolicy } from './types';

const NO_TOOLS: ToolPolicy = { shell: false, editFiles: false, web: false, webSearch: false };

export const BUILT_IN_PRESETS: readonly TaskForcePreset[] = [
  {
    id: 'codebase-cartographer',
    name: 'Codebase Cartographer',
    role: 'Maps the code that matters for the task and explains how it fits together.',
    category: 'saved',
    summary: 'Finds the files, entry points and links between them before anyone changes code.',
    whenToUse: 'Use when you need to know where something lives or how parts of the code connect.',
    promptStarter: 'Map the code involved in this task. Which files matter and how do they connect?',
    tools: ['read your files', 'search your files', 'make a to-do list'],
    boundaries: ['No edits', 'No commands', 'Stay on the files that matter'],
    outputContract: ['Key files', 'How they connect', 'Open questions'],
    contextBudget: 'Medium',
    handoffStyle: 'Annotated map of files and links',
    toolPolicy: NO_TOOLS,
    createdBy: 'built_in',
  },
  {
    id: 'patch-builder',
    name: 'Patch Builder',
    role: 'Makes a small, focused change and checks that it works.',
    category: 'saved',
    summary: 'Edits files and runs commands to land one well-scoped patch.',
    whenToUse: 'Use when the change is clear and small enough for one focused patch.',
    promptStarter: 'Make this change with the smallest patch that works, then check it.',
    tools: ['edit your files', 'run commands', 'make a to-do list'],
    boundaries: ['Only the files the task needs', 'Ask before anything risky', 'No unrelated clean-up'],
    outputContract: ['What changed', 'How it was checked', 'What could break'],
    contextBudget: 'High',
    handoffStyle: 'Patch summary with checks',
    toolPolicy: { ...NO_TOOLS, shell: true, editFiles: true },
    createdBy: 'built_in',
  },
  {
    id: 'skeptic',
    name: 'Skeptic',
    role: 'Reads the plan with fresh eyes and points out risks.',
    category: 'fresh',
    summary: 'Challenges assumptions before work goes too far.',
    whenToUse: 'Use when a plan or a change needs a critical review.',
    promptStarter: 'Review this plan. What is missing? What could go wrong?',
    tools: ['read your files', 'search your files', 'make a to-do list'],
    boundaries: ['No edits', 'No approvals', 'No big rewrites'],
    outputContract: ['Top concerns', 'What looks fine', 'Checks to run'],
    contextBudget: 'Low',
    handoffStyle: 'Ranked list of concerns',
    toolPolicy: NO_TOOLS,
    createdBy: 'built_in',
  },
  {
    id: 'evidence-verifier',
    name: 'Evidence Verifier',
    role: 'Checks claims against sources and reports what holds up.',
    category: 'fresh',
    summary: 'Looks up sources on the web and says which claims are backed by evidence.',
    whenToUse: 'Use when a claim, a fact or a reference needs to be verified.',
    promptStarter: 'Verify these claims. Which ones hold up, and what is the source?',
    tools: ['open web pages', 'search the web', 'make a to-do list'],
    boundaries: ['No edits', 'Cite every source', 'Say when something cannot be verified'],
    outputContract: ['Verified claims', 'Unverified claims', 'Sources'],
    contextBudget: 'Medium',
    handoffStyle: 'Claim-by-claim verdicts with sources',
    toolPolicy: { ...NO_TOOLS, web: true, webSearch: true },
    createdBy: 'built_in',
  },
  {
    id: 'test-runner',
    name: 'Test Runner',
    role: 'Runs the tests and reports what passes and what fails.',
    category: 'saved',
    summary: 'Runs the project checks and narrows failures down to their cause.',
    whenToUse: 'Use when you need to know whether the tests pass after a change.',
    promptStarter: 'Run the relevant tests. What passes, what fails, and why?',
    tools: ['run commands', 'read your files', 'make a to-do list'],
    boundaries: ['No edits', 'Only test and check commands', 'Report failures as they are'],
    outputContract: ['Commands run', 'Results', 'Likely causes of failures'],
    contextBudget: 'Low',
    handoffStyle: 'Test report with failures first',
    toolPolicy: { ...NO_TOOLS, shell: true },
    createdBy: 'built_in',
  },
  {
    id: 'context-compressor',
    name: 'Context Compressor',
    role: 'Condenses long material into a short brief that keeps what matters.',
    category: 'fresh',
    summary: 'Turns long logs, transcripts or documents into a brief the main chat can use.',
    whenToUse: 'Use when there is too much material to read and a short summary would help.',
    promptStarter: 'Summarize this material. Keep the decisions, facts and open questions.',
    tools: ['read your files', 'search your files', 'make a to-do list'],
    boundaries: ['No edits', 'Keep every decision', 'Mark what was left out'],
    outputContract: ['Summary', 'Key facts', 'Open questions'],
    contextBudget: 'High',
    handoffStyle: 'Short brief with key facts',
    toolPolicy: NO_TOOLS,
    createdBy: 'built_in',
  },
];

export const CUSTOM_PRESETS_STORAGE_KEY = 'mission-control.custom-task-force.v1';
export const DEFAULT_WHEN_TO_USE = 'Use when the task fits what this helper does best.';
export const DEFAULT_BOUNDARIES = ['Stay on task', 'Ask before anything risky'];
export const DEFAULT_OUTPUT_CONTRACT = [
  'What it found',
  'Proof',
  'What could go wrong',
  'Suggested next step',
];
const CUSTOM_HANDOFF_STYLE = 'Focused handoff with findings, evidence, risks, and next action';

export interface CustomPresetInput {
  name: string;
  role: string;
  promptStarter: string;
  summary?: string;
  whenToUse?: string;
  boundaries?: string[];
  outputContract?: string[];
  toolPolicy?: Partial<ToolPolicy>;
  ephemeral?: boolean;
  createdBy?: 'user' | 'commander';
}

/** The labels of what a policy lets a custom helper do. */
export function customToolLabels(policy: ToolPolicy): string[] {
  return [
    'read your files',
    ...(policy.editFiles ? ['edit your files'] : []),
    ...(policy.shell ? ['run commands'] : []),
    ...(policy.web ? ['open web pages'] : []),
    ...(policy.webSearch ? ['search the web'] : []),
    'make a to-do list',
  ];
}

const given = (lines: string[] | undefined, fallback: string[]) =>
  lines && lines.length > 0 ? lines : fallback;

export function createCustomPreset(input: CustomPresetInput): TaskForcePreset {
  const toolPolicy = { ...NO_TOOLS, ...input.toolPolicy };
  const ephemeral = input.ephemeral === true;
  return {
    id: randomId(ephemeral ? 'ephemeral-' : 'custom-', 8),
    name: input.name,
    role: input.role,
    category: ephemeral ? 'ephemeral' : 'saved',
    summary: input.summary?.trim() || input.role,
    whenToUse: input.whenToUse?.trim() || DEFAULT_WHEN_TO_USE,
    promptStarter: input.promptStarter,
    tools: customToolLabels(toolPolicy),
    boundaries: given(input.boundaries, DEFAULT_BOUNDARIES),
    outputContract: given(input.outputContract, DEFAULT_OUTPUT_CONTRACT),
    contextBudget: ephemeral ? 'Run only' : 'Custom',
    handoffStyle: CUSTOM_HANDOFF_STYLE,
    toolPolicy,
    createdBy: ephemeral ? 'ephemeral' : (input.createdBy ?? 'user'),
  };
}

const isText = (value: unknown): value is string => typeof value === 'string' && value !== '';
const isTextList = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((item) => typeof item === 'string');

/** The stored custom presets; entries missing a required field are dropped. */
export function parseCustomPresets(raw: string | null): TaskForcePreset[] {
  if (!raw) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(
    (entry): entry is TaskForcePreset =>
      typeof entry === 'object' &&
      entry !== null &&
      isText(entry.id) &&
      isText(entry.name) &&
      isText(entry.role) &&
      isText(entry.promptStarter) &&
      isTextList(entry.boundaries) &&
      isTextList(entry.outputContract),
  );
}

/** The built-in presets and the custom ones the window saved. */
export function savedTaskForcePresets(
  storage: Pick<Storage, 'getItem'> | null = globalThis.localStorage ?? null,
): TaskForcePreset[] {
  return [...BUILT_IN_PRESETS, ...parseCustomPresets(storage?.getItem(CUSTOM_PRESETS_STORAGE_KEY) ?? null)];
}

/** The preset of `idOrName`, compared case-insensitively. */
export function findPreset(
  presets: readonly TaskForcePreset[],
  idOrName: string,
): TaskForcePreset | undefined {
  const key = idOrName.trim().toLowerCase();
  return presets.find(
    (preset) => preset.id.toLowerCase() === key || preset.name.toLowerCase() === key,
  );
}

/** The preset a queued card goes to: the most words of its title and description in common. */
export function matchPreset(
  presets: readonly TaskForcePreset[],
  text: string,
): TaskForcePreset | undefined {
  const words = text
    .toLowerCase()
    .split(/\W+/)
    .filter((word) => word.length > 3);
  let best: TaskForcePreset | undefined;
  let bestScore = -1;
  for (const preset of presets) {
    if (preset.category === 'ephemeral') continue;
    const haystack = [preset.name, preset.role, preset.whenToUse, preset.summary]
      .join(' ')
      .toLowerCase();
    const score = words.filter((word) => haystack.includes(word)).length;
    if (score > bestScore) {
      best = preset;
      bestScore = score;
    }
  }
  return best;
}

/** The tool policy a preset runs with: its own, else read from its tool labels. */
export function presetToolPolicy(preset: TaskForcePreset): ToolPolicy {
  if (preset.toolPolicy) return preset.toolPolicy;
  const words = preset.tools.join(' ').toLowerCase();
  return {
    shell: /shell|terminal|command|test/.test(words),
    editFiles: /edit|write|patch/.test(words),
    web: /web|source/.test(words),
    webSearch: words.includes('search') && words.includes('web'),
  };
}
