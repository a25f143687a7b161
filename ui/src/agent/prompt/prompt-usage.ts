// The prompt estimate a turn records, split into where the fixed part of the prompt comes from.
import type { ModelMessage, ModelToolDefinition } from '../../models/adapters/types';
import { estimatePromptTokens, estimateTextTokens } from '../context/token-estimate';
import {
  compactedStateSection,
  earlierContextSection,
  memoryPacksSection,
  skillsSection,
  workingBriefSection,
} from './context-sections';
import type { SystemPromptInputs, SystemPromptMode } from './inputs';
import { buildTurnSystemPrompt } from './turn-system-prompt';

export interface PromptBreakdown {
  setupTokens: number;
  toolTokens: number;
  skillTokens: number;
  memoryTokens: number;
  projectInstructionTokens: number;
  liveContextTokens: number;
  skillCount: number;
  toolCount: number;
  memorySourceCount: number;
  projectInstructionSourceCount: number;
  systemPromptMode: SystemPromptMode;
  omittedSkillCount: number;
}

export interface PromptUsageInput {
  promptInputs: SystemPromptInputs;
  messages: readonly ModelMessage[];
  /** The core tools of the turn. */
  tools: readonly ModelToolDefinition[];
  calibrationFactor?: number | null;
  /** The project-instructions part of the custom instructions. */
  projectInstructions?: string;
  projectInstructionSourceCount?: number;
}

export interface PromptUsage {
  estimatedPromptTokens: number;
  estimatedLiveContextTokens: number;
  fixedPromptTokens: number;
  breakdown: PromptBreakdown;
}

function memoryParts(inputs: SystemPromptInputs): { text: string; sources: number } {
  const parts = [
    earlierContextSection(inputs.compactionSummary),
    compactedStateSection(inputs.compactedContext),
    workingBriefSection(inputs.workingBrief),
  ].filter((part) => part.length > 0);
  const packs = memoryPacksSection(inputs.attachedMemoryPacks);
  const text = [...parts, packs].map((part) => part.join('\n')).join('\n');
  return { text, sources: parts.length + (inputs.attachedMemoryPacks?.length ?? 0) };
}

export function estimatePromptUsage(input: PromptUsageInput): PromptUsage {
  const factor = input.calibrationFactor;
  const inputs = input.promptInputs;
  const systemPrompt = buildTurnSystemPrompt(inputs);
  const live = estimatePromptTokens({ messages: input.messages, calibrationFactor: factor });
  const total = estimatePromptTokens({
    systemPrompt,
    messages: input.messages,
    tools: input.tools,
    calibrationFactor: factor,
  });
  const fixed = Math.max(0, total - live);

  const memory = memoryParts(inputs);
  let toolTokens =
    input.tools.length === 0
      ? 0
      : estimatePromptTokens({ messages: [], tools: input.tools, calibrationFactor: factor });
  let skillTokens = estimateTextTokens(
    skillsSection(inputs.skills ?? [], inputs.omittedSkillNames ?? []).join('\n'),
    factor,
  );
  let memoryTokens = estimateTextTokens(memory.text, factor);
  let projectInstructionTokens = estimateTextTokens(input.projectInstructions ?? '', factor);
  const sum = toolTokens + skillTokens + memoryTokens + projectInstructionTokens;
  if (sum > fixed) {
    const ratio = fixed / sum;
    toolTokens = Math.floor(toolTokens * ratio);
    skillTokens = Math.floor(skillTokens * ratio);
    memoryTokens = Math.floor(memoryTokens * ratio);
    projectInstructionTokens = fixed - toolTokens - skillTokens - memoryTokens;
  }
  return {
    estimatedPromptTokens: total,
    estimatedLiveContextTokens: live,
    fixedPromptTokens: fixed,
    breakdown: {
      setupTokens: fixed - toolTokens - skillTokens - memoryTokens - projectInstructionTokens,
      toolTokens,
      skillTokens,
      memoryTokens,
      projectInstructionTokens,
      liveContextTokens: live,
      skillCount: inputs.skills?.length ?? 0,
      toolCount: input.tools.length,
      memorySourceCount: memory.sources,
      projectInstructionSourceCount: input.projectInstructionSourceCount ?? 0,
      systemPromptMode: inputs.systemPromptMode ?? 'full',
      omittedSkillCount: inputs.omittedSkillNames?.length ?? 0,
    },
  };
}
