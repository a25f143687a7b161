// What a helper's turn is told: the assignment (its user message) and its custom instructions.
import { TOOL } from '../tools';
import type { MissionDraft, TaskCard, TaskForcePreset, ToolPolicy } from './types';

const lines = (items: readonly string[]) => items.map((item) => `- ${item}`);
const onOff = (enabled: boolean) => (enabled ? 'enabled' : 'disabled');
const allowed = (enabled: boolean) => (enabled ? 'allowed with user approval' : 'not available');

function enabledTools(policy: ToolPolicy): string {
  return [
    'read/search files',
    ...(policy.editFiles ? ['edit files'] : []),
    ...(policy.shell ? ['run terminal commands'] : []),
    ...(policy.web ? ['web fetch tools'] : []),
    ...(policy.webSearch ? ['web search tools'] : []),
    TOOL.todo_write,
  ].join(', ');
}

export interface Assignment {
  draft: MissionDraft;
  card: TaskCard;
  preset: TaskForcePreset;
  policy: ToolPolicy;
}

export function assignmentMessage({ draft, card, preset, policy }: Assignment): string {
  const task = [
    'Your task:',
    `- Title: ${card.title}`,
    ...(card.description ? [`- Description: ${card.description}`] : []),
    `- Next action: ${card.nextAction}`,
    card.dependencies.length > 0
      ? `- Dependencies already considered by the orchestrator: ${card.dependencies.join(', ')}`
      : '- Dependencies: none',
  ];
  const blocks = [
    [
      'You are a focused subagent spawned by Mission Control.',
      "You are intentionally starting with fresh context. Do not assume the main agent's previous conversation history.",
    ],
    ['Mission objective:', draft.objective],
    ['Success criteria:', ...lines(draft.successCriteria)],
    task,
    [
      'Your role preset:',
      `- Name: ${preset.name}`,
      `- Role: ${preset.role}`,
      `- Summary: ${preset.summary}`,
      `- Starter instruction: ${preset.promptStarter}`,
      `- Handoff style: ${preset.handoffStyle}`,
    ],
    [
      'Runtime tool policy:',
      `- Enabled: ${enabledTools(policy)}`,
      '- File reading: always enabled (within granted directories)',
      `- File editing: ${onOff(policy.editFiles)}`,
      `- Shell access: ${onOff(policy.shell)}`,
      `- Web fetch access: ${onOff(policy.web)}`,
      `- Web search access: ${onOff(policy.webSearch)}`,
    ],
    ['Boundaries:', ...lines(preset.boundaries)],
    ['Expected output contract:', ...lines(preset.outputContract)],
    [
      'Working rules:',
      '- Use todo_write when a short plan or checklist would help the orchestrator supervise you.',
      '- Ask for tool permissions naturally by calling the needed tool; Mission Control will route the approval to the user.',
      '- Keep your scope narrow. Do not take over the whole mission.',
      '- Do not spawn more subagents. If you need another helper, say so in your handoff.',
      '- When finished, return a concise handoff with findings, evidence, risks, and next recommended action.',
    ],
  ];
  return blocks.map((block) => block.join('\n')).join('\n\n');
}

export function helperInstructions(preset: TaskForcePreset, policy: ToolPolicy): string {
  return [
    `You are ${preset.name}, a Mission Control subagent.`,
    preset.role,
    '',
    'Stay inside this preset:',
    preset.promptStarter,
    '',
    'Tool boundaries:',
    `- File editing: ${allowed(policy.editFiles)}`,
    `- Shell: ${allowed(policy.shell)}`,
    `- Web fetch: ${allowed(policy.web)}`,
    `- Web search: ${allowed(policy.webSearch)}`,
    ...lines(preset.boundaries),
  ].join('\n');
}
