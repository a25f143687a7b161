// What the main agent receives instead of the typed prompt: the task brief, the findings, the
// picked files with their code maps and the project map; and the line summing it up.
import type { ContextScoutDepth, ContextScoutIntent } from '../../data/settings-values';
import type { ContextScoutBrief } from './brief';
import type { ContextScoutHit, ContextScoutScan } from './scan-records';
import { DEPTH_LIMITS, DEPTH_PHRASES, INTENT_PHRASES } from './scout-options';

const PROJECT_MAP_ENTRIES = 80;

export interface ModelInputParts {
  task: string;
  intent: ContextScoutIntent;
  depth: ContextScoutDepth;
  /** The reduced file set. */
  scan: ContextScoutScan;
  /** A usable brief, or null when the scan alone is used. */
  brief: ContextScoutBrief | null;
}

function builtBrief(parts: ModelInputParts): string {
  const hits = parts.scan.hits.slice(0, DEPTH_LIMITS[parts.depth].files);
  const starts =
    hits.length > 0
      ? hits.map((hit) => `- ${hit.relativePath}: ${hit.reason}`)
      : ['- No close file matches were found. Use the project map as weak orientation only.'];
  return [
    'Address the user\'s request with the workspace context below.',
    `User request: ${parts.task}`,
    `Mode: ${parts.intent}`,
    INTENT_PHRASES[parts.intent].mainAgent,
    DEPTH_PHRASES[parts.depth].mainAgent,
    'Suggested starting points:',
    ...starts,
  ].join('\n');
}

function listBlock(title: string, entries: readonly string[]): string[] {
  return entries.length > 0 ? [`${title}:`, ...entries.map((entry) => `- ${entry}`), ''] : [];
}

function findingsSection(brief: ContextScoutBrief | null): string[] {
  if (!brief) return [];
  const blocks = [
    ...listBlock('Findings', brief.findings),
    ...listBlock('Suggested approach', brief.suggestedApproach),
    ...listBlock('Risks to verify', brief.risks),
    ...listBlock('Open questions', brief.openQuestions),
  ];
  return blocks.length > 0 ? ['## Findings and approach', ...blocks] : [];
}

function codeMapLines(hit: ContextScoutHit, limit: number): string[] {
  const codeMap = hit.codeMapText.trim();
  if (codeMap === '') return ['Code map: none.'];
  const shown = codeMap.length > limit ? `${codeMap.slice(0, limit)}\n[truncated]` : codeMap;
  return ['Code map:', '```text', shown, '```'];
}

function hitBlock(hit: ContextScoutHit, index: number, limit: number): string[] {
  return [
    `### ${index + 1}. ${hit.relativePath}`,
    `Reason: ${hit.reason}`,
    `Lines: ${hit.lineCount}`,
    `Language: ${hit.language ?? 'unknown'}`,
    ...codeMapLines(hit, limit),
    'Excerpt: not included.',
    '',
  ];
}

export function buildScoutModelInput(parts: ModelInputParts): string {
  const { scan } = parts;
  const limits = DEPTH_LIMITS[parts.depth];
  const briefText = parts.brief?.refinedPrompt || builtBrief(parts);
  const projectMap = scan.projectMap.slice(0, PROJECT_MAP_ENTRIES);
  return [
    'Use the following task brief and workspace context.',
    'Use the included files as the primary starting set, and read more files only when there is a concrete reason.',
    '',
    '## Task brief',
    briefText,
    '',
    '## Original request',
    parts.task,
    '',
    ...findingsSection(parts.brief),
    '## Workspace context summary',
    `Workspace: ${scan.workspacePath}`,
    `Files checked: ${scan.filesChecked}`,
    `Suggested starting points: ${scan.filesSelected}`,
    `Languages enabled: ${scan.enabledLanguages.join(', ') || 'none'}`,
    `Symbols mapped: ${scan.symbolsFound}`,
    '',
    '## Suggested starting points',
    ...scan.hits.flatMap((hit, index) => hitBlock(hit, index, limits.charactersPerFile)),
    '## Project map',
    ...(projectMap.length > 0
      ? projectMap.map((entry) => `- ${entry}`)
      : ['- No project map entries were collected.']),
  ].join('\n');
}

function briefPart(brief: ContextScoutBrief | null): string {
  if (!brief) return '';
  const hints = brief.suggestions.length;
  if (brief.refinedPrompt !== '')
    return hints > 0 ? ` Prepared task brief with ${hints} file hints.` : ' Prepared task brief.';
  return hints > 0 ? ` Added ${hints} file hints.` : ' Prepared task brief.';
}

export function scoutSummaryLine(scan: ContextScoutScan, brief: ContextScoutBrief | null): string {
  const checked = `Checked ${scan.filesChecked} files.`;
  if (scan.filesSelected === 0)
    return brief
      ? `${checked} Prepared task brief. No close file matches.`
      : `${checked} No close matches.`;
  const picked = `Picked ${scan.filesSelected}. Mapped ${scan.symbolsFound} symbols.`;
  return `${checked} ${picked}${briefPart(brief)}`;
}
