// The built-in system prompt, in its full form and in the compact form for small budgets.
import { promptCapabilities } from './capabilities';
import {
  compactedStateSection,
  currentDateSection,
  customInstructionsSection,
  earlierContextSection,
  knowledgeSourcesSection,
  memoryPacksSection,
  repositorySection,
  rideruvAdurSection,
  skillsSection,
  workingBriefSection,
  workspaceProfileSection,
  workspaceSection,
} from './context-sections';
import { fixedSections, IDENTITY_LINE } from './fixed-sections';
import type { SystemPromptInputs } from './inputs';
import {
  capabilitySnapshotSection,
  missionControlSection,
  sessionAccessSection,
  toolsSection,
  webGroundingSection,
  workingSections,
} from './session-sections';
import { resolveWorkingStyle } from './working-styles';

export function buildSystemPrompt(inputs: SystemPromptInputs): string {
  const compact = inputs.systemPromptMode === 'compact' || inputs.systemPromptMode === 'minimal';
  const caps = promptCapabilities(inputs);
  const style = inputs.workingStyle ?? resolveWorkingStyle(null);
  const now = inputs.now ?? new Date();
  const lines = [
    IDENTITY_LINE,
    ...fixedSections(compact, caps),
    ...sessionAccessSection(caps, compact),
    ...capabilitySnapshotSection(inputs, caps, compact),
    ...webGroundingSection(caps),
    ...toolsSection(inputs, caps, compact),
    ...missionControlSection(caps),
    ...workingSections(style),
    ...workspaceSection(inputs.workspacePath, inputs.directoryAccess ?? [], caps),
    ...rideruvAdurSection(inputs.cavemanTalkEnabled),
    ...skillsSection(inputs.skills ?? [], inputs.omittedSkillNames ?? []),
  ];
  if (compact) {
    lines.push(
      ...earlierContextSection(inputs.compactionSummary),
      ...compactedStateSection(inputs.compactedContext),
      ...workingBriefSection(inputs.workingBrief),
      ...memoryPacksSection(inputs.attachedMemoryPacks),
      ...workspaceProfileSection(inputs.workspaceProfileFiles),
      ...knowledgeSourcesSection(inputs.activeKnowledgeSources),
      ...customInstructionsSection(inputs.customInstructions),
      ...currentDateSection(now, inputs.localTimeZone),
    );
  } else {
    lines.push(
      ...memoryPacksSection(inputs.attachedMemoryPacks),
      ...workspaceProfileSection(inputs.workspaceProfileFiles),
      ...customInstructionsSection(inputs.customInstructions),
      ...knowledgeSourcesSection(inputs.activeKnowledgeSources),
      ...currentDateSection(now, inputs.localTimeZone),
      ...repositorySection(inputs.gitContext),
      ...earlierContextSection(inputs.compactionSummary),
      ...compactedStateSection(inputs.compactedContext),
      ...workingBriefSection(inputs.workingBrief),
    );
  }
  return lines.join('\n');
}
