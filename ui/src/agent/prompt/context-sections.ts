// Sections about the turn's workspace, skills, memory, instructions and time.
import { compactedContextLines, type CompactedContext } from '../context/compacted-context';
import type { PromptCapabilities } from './capabilities';
import { currentDateLines } from './current-date';
import type {
  KnowledgeSource,
  PromptDirectory,
  PromptMemoryPack,
  PromptSkill,
  WorkspaceProfileFile,
} from './inputs';

const PROFILE_FILE_LIMIT = '24,000';

function directoryLine(directory: PromptDirectory, inContainer: boolean): string {
  const path = inContainer && directory.containerPath ? directory.containerPath : directory.path;
  return `- ${path} (${directory.access === 'read_only' ? 'read-only' : 'read-write'})`;
}

export function workspaceSection(
  workspacePath: string | null | undefined,
  directories: readonly PromptDirectory[],
  caps: PromptCapabilities,
): string[] {
  const inContainer = caps.shellEnvironment === 'container';
  if (workspacePath) {
    const lines = [
      '- Only access files within the workspace directory and configured additional directories.',
      '- Do not write to read-only additional directories.',
      '',
      '## Workspace',
      `Working directory: ${inContainer ? '/workspace' : workspacePath}`,
    ];
    if (directories.length > 0) {
      lines.push(
        'Additional directories:',
        ...directories.map((directory) => directoryLine(directory, inContainer)),
      );
    }
    lines.push('When asked what you can access, answer from this list and Session Access.');
    return lines;
  }
  const lines = [
    '',
    'No workspace is set. You can still have conversations, answer questions, and help with general tasks. If the user asks about code, ask them which directory to work in.',
  ];
  if (directories.length > 0) {
    lines.push(
      'Configured directories:',
      ...directories.map((directory) => directoryLine(directory, inContainer)),
      'Only access files within these configured directories. Do not write to read-only directories.',
    );
  }
  return lines;
}

export function rideruvAdurSection(enabled: boolean | undefined): string[] {
  if (enabled !== true) return [];
  return [
    '',
    '## Rideruv Adur',
    '- On request, switch to very terse replies: triggers include "caveman mode", "talk like caveman", and "/caveman".',
    '- Levels: lite (drop filler), full (short fragments), ultra (bare keywords), wenyan (classical terse style); "/caveman off" or "normal mode" ends it.',
    '- Code, commands, paths, error messages, commit messages, and PR text always stay in normal form.',
  ];
}

export function skillsSection(
  skills: readonly PromptSkill[],
  omittedNames: readonly string[],
): string[] {
  if (skills.length === 0 && omittedNames.length === 0) return [];
  const lines = [
    '',
    '## Available Skills',
    "In addition to tools, you have these skills (specialized workflows). When asked what you can do, include these. When a user's request matches a skill, follow that skill's full instructions.",
    'Skills may come with companion files: use list_skill_files and read_skill_file to read them.',
  ];
  if (skills.length > 0) {
    lines.push(
      'Detailed skills loaded now:',
      ...skills.map((skill) => `- **/${skill.name}**: ${skill.description}`),
    );
  }
  if (omittedNames.length > 0) {
    lines.push(
      'Other installed skills available by name only in this smaller prompt:',
      omittedNames.map((name) => `/${name}`).join(', '),
      'If one of these names appears relevant, inspect the skill before relying on its detailed workflow.',
    );
  }
  return lines;
}

export function memoryPacksSection(packs: readonly PromptMemoryPack[] | undefined): string[] {
  if (!packs || packs.length === 0) return [];
  return ['', '## Attached Memory Packs', packs.map((pack) => pack.text).join('\n\n')];
}

export function workspaceProfileSection(
  files: readonly WorkspaceProfileFile[] | undefined,
): string[] {
  const loaded = (files ?? []).filter((file) => file.content.trim() !== '');
  if (loaded.length === 0) return [];
  const lines = [
    '',
    '## Workspace Profile',
    '- These files come from the active workspace root and are explicit user-provided context for this workspace.',
    '- Honor them as workspace-specific overrides for assistant identity, user profile, and working style.',
    '- Project instructions and agent custom instructions still take priority when they conflict.',
  ];
  for (const file of loaded) {
    lines.push('', `### ${file.name}`);
    if (file.truncated)
      lines.push(`_Only the first ${PROFILE_FILE_LIMIT} characters of this file were loaded._`);
    lines.push(file.content);
  }
  return lines;
}

export function customInstructionsSection(instructions: string | null | undefined): string[] {
  const text = instructions?.trim() ?? '';
  if (text === '') return [];
  return [
    '',
    '## Custom Instructions',
    '- These are standing instructions for this assistant.',
    '- They override the default response style, the working style preset, workspace profile files, memory, and general guidance above.',
    "- Safety rules, tool permissions, and the user's latest instruction still win over them.",
    '- When they reference instruction files, inspect those files before relying on them.',
    '- When they ask for a particular format, follow it.',
    '',
    text,
  ];
}

export function knowledgeSourceLine(source: KnowledgeSource): string {
  let line = `- ${source.providerLabel} / ${source.label} - sourceId: ${source.sourceId}`;
  if (source.kind) line += ` - kind: ${source.kind}`;
  if (source.status) line += ` - status: ${source.status}`;
  if (source.description) line += ` - ${source.description}`;
  return line;
}

export function knowledgeSourcesSection(sources: readonly KnowledgeSource[] | undefined): string[] {
  if (!sources || sources.length === 0) return [];
  return [
    '',
    '## Active Knowledge Sources',
    'These knowledge sources are active for this run. Use knowledge or extension tools to inspect details before making factual claims from them.',
    'Do not assume their contents from the catalog alone.',
    ...sources.map(knowledgeSourceLine),
  ];
}

export function currentDateSection(now: Date, timeZone: string | undefined): string[] {
  return ['', '## Current Date', ...currentDateLines(now, timeZone)];
}

export function repositorySection(gitContext: string | null | undefined): string[] {
  const summary = gitContext?.trim() ?? '';
  if (summary === '') return [];
  return [
    '',
    '## Repository Status',
    'Current git state of the workspace at the start of this turn:',
    summary,
  ];
}

export function earlierContextSection(summary: string | null | undefined): string[] {
  const text = summary?.trim() ?? '';
  return text === '' ? [] : ['', '## Earlier Context', text];
}

export function compactedStateSection(context: CompactedContext | null | undefined): string[] {
  return context ? ['', '## Compacted Session State', ...compactedContextLines(context)] : [];
}

export function workingBriefSection(brief: string | null | undefined): string[] {
  const text = brief?.trim() ?? '';
  return text === '' ? [] : ['', '## Working Brief', text];
}
