// How much the system prompt carries for a model's prompt budget, and which skills it describes.
import type { PromptMemoryPack, PromptSkill, SystemPromptMode } from './inputs';

export type MemoryPromptMode = 'none' | 'brief' | 'full';

export interface PromptProfile {
  systemPromptMode: SystemPromptMode;
  memoryPromptMode: MemoryPromptMode;
  skills: PromptSkill[];
  omittedSkillNames: string[];
  omittedSkillCount: number;
  allowSubagents: boolean;
  smallContextMode: boolean;
}

const MINIMAL_BUDGET = 6000;
const COMPACT_BUDGET = 12000;
const SKILL_LIMITS = {
  compact: { count: 8, size: 3200 },
  minimal: { count: 4, size: 1600 },
} as const;

export function systemPromptModeFor(promptBudgetTokens: number | undefined): SystemPromptMode {
  if (promptBudgetTokens === undefined) return 'full';
  if (promptBudgetTokens <= MINIMAL_BUDGET) return 'minimal';
  return promptBudgetTokens <= COMPACT_BUDGET ? 'compact' : 'full';
}

const normalize = (text: string) => text.toLowerCase().replace(/[^a-z0-9/_.:\-]/g, ' ');

function skillScore(skill: PromptSkill, words: readonly string[], text: string): number {
  const name = normalize(skill.name).trim().replace(/^\//, '');
  const description = normalize(skill.description);
  let score = skill.source === 'project' ? 2 : 0;
  if (name !== '' && text.includes(name)) score += 20;
  for (const word of words) {
    if (name.includes(word)) score += 4;
    if (description.includes(word)) score += 1;
  }
  return score;
}

const skillSize = (skill: PromptSkill) => skill.name.length + skill.description.length + 12;

/** The skills described in detail; the other model-invocable skills are named only. */
export function selectSkills(
  skills: readonly PromptSkill[],
  mode: SystemPromptMode,
  userText: string,
): { skills: PromptSkill[]; omittedSkillNames: string[] } {
  const invocable = skills.filter((skill) => !skill.disableModelInvocation);
  if (mode === 'full') return { skills: invocable, omittedSkillNames: [] };
  const limits = SKILL_LIMITS[mode];
  const text = normalize(userText);
  const words = [...new Set(text.split(/\s+/).filter((word) => word.length >= 3))];
  const ranked = invocable
    .map((skill) => ({ skill, score: skillScore(skill, words, text) }))
    .filter(({ skill, score }) => score > 0 || skill.source === 'project')
    .sort(
      (a, b) =>
        b.score - a.score ||
        (a.skill.name < b.skill.name ? -1 : a.skill.name > b.skill.name ? 1 : 0),
    );
  const chosen: PromptSkill[] = [];
  let size = 0;
  for (const { skill } of ranked) {
    if (chosen.length >= limits.count) break;
    if (chosen.length > 0 && size + skillSize(skill) > limits.size) continue;
    chosen.push(skill);
    size += skillSize(skill);
  }
  return {
    skills: chosen,
    omittedSkillNames: invocable
      .filter((skill) => !chosen.includes(skill))
      .map((skill) => skill.name),
  };
}

export interface ProfileInput {
  promptBudgetTokens?: number;
  userText: string;
  skills: readonly PromptSkill[];
  workingBrief?: string | null;
  attachedMemoryPacks?: readonly PromptMemoryPack[];
  allowSubagents?: boolean;
}

export interface ProfiledPrompt {
  profile: PromptProfile;
  workingBrief: string | null;
  attachedMemoryPacks: PromptMemoryPack[];
}

/** The profile for a turn, with the memory that its memory mode lets through. */
export function buildPromptProfile(input: ProfileInput): ProfiledPrompt {
  const mode = systemPromptModeFor(input.promptBudgetTokens);
  const memoryPromptMode: MemoryPromptMode =
    mode === 'minimal' ? 'none' : mode === 'compact' ? 'brief' : 'full';
  const { skills, omittedSkillNames } = selectSkills(input.skills, mode, input.userText);
  return {
    profile: {
      systemPromptMode: mode,
      memoryPromptMode,
      skills,
      omittedSkillNames,
      omittedSkillCount: omittedSkillNames.length,
      allowSubagents: mode === 'full' ? input.allowSubagents !== false : false,
      smallContextMode: mode !== 'full',
    },
    workingBrief: memoryPromptMode === 'none' ? null : (input.workingBrief ?? null),
    attachedMemoryPacks: memoryPromptMode === 'full' ? [...(input.attachedMemoryPacks ?? [])] : [],
  };
}
