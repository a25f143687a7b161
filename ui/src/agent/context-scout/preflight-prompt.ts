// The prompt of the read-only preflight run: rules, the task, the scan's candidates and the
// JSON shape to answer with.
import type {
  ContextScoutDepth,
  ContextScoutIntent,
  ContextScoutLanguage,
} from '../../data/settings-values';
import { TOOL } from '../../tools';
import type { ContextScoutScan } from './scan-records';
import { DEPTH_PHRASES, INTENT_PHRASES } from './scout-options';

const CANDIDATE_CODE_MAP_LIMIT = 1200;
const PROJECT_MAP_ENTRIES = 120;

export interface PreflightPromptInput {
  task: string;
  workspacePath: string;
  intent: ContextScoutIntent;
  depth: ContextScoutDepth;
  languages: readonly ContextScoutLanguage[];
  scan: ContextScoutScan;
}

const RULES = [
  'Rules:',
  `- Use only the \`${TOOL.glob}\`, \`${TOOL.grep}\` and \`${TOOL.read_file}\` tools.`,
  '- Do not edit files, run shell commands, browse the web, or spawn agents.',
  '- The native scan is a starting map, not the truth. Verify what you rely on.',
  '- Prefer fewer files with high confidence over many weak guesses.',
  '- The refined prompt is for the main coding agent. Do not mention this preflight in it.',
  '- Ground the brief in evidence you found in the workspace.',
  '- Return only JSON.',
];

const JSON_SHAPE = [
  'Return JSON of this shape:',
  '{',
  '  "refinedPrompt": "the task restated for the main coding agent",',
  '  "findings": ["what the workspace shows"],',
  '  "suggestedApproach": ["step"],',
  '  "risks": ["what to verify"],',
  '  "openQuestions": ["what stays unclear"],',
  '  "suggestions": [{ "relativePath": "src/file.ts", "reason": "why it matters", "confidence": 1-5, "includeAs": "full" }],',
  '  "reasoning": "short reasoning",',
  '  "queries": ["searches you ran"],',
  '  "architectureNotes": ["how the relevant parts fit together"]',
  '}',
  '`includeAs` must be "full", "codeMap" or "pathOnly".',
];

function candidateLines(scan: ContextScoutScan): string[] {
  if (scan.hits.length === 0) return ['- none'];
  return scan.hits.flatMap((hit, index) => {
    const head = `${index + 1}. ${hit.relativePath} (${hit.language ?? 'unknown'}) - ${hit.reason}`;
    const codeMap = hit.codeMapText.trim().slice(0, CANDIDATE_CODE_MAP_LIMIT);
    return codeMap === '' ? [head] : [head, codeMap];
  });
}

export function buildPreflightPrompt(input: PreflightPromptInput): string {
  const projectMap = input.scan.projectMap.slice(0, PROJECT_MAP_ENTRIES);
  return [
    "You are a read-only preflight assistant. Turn the user's rough coding request into a grounded task brief and identify the files that matter.",
    '',
    ...RULES,
    '',
    `Workspace: ${input.workspacePath}`,
    `Intent: ${input.intent}. ${INTENT_PHRASES[input.intent].preflight}`,
    `Depth: ${input.depth}. ${DEPTH_PHRASES[input.depth].preflight}`,
    `Enabled languages: ${input.languages.length > 0 ? input.languages.join(', ') : 'none'}`,
    '',
    'User task:',
    input.task,
    '',
    'Native scan candidates:',
    ...candidateLines(input.scan),
    '',
    'Project map:',
    ...(projectMap.length > 0 ? projectMap.map((entry) => `- ${entry}`) : ['- none']),
    '',
    ...JSON_SHAPE,
  ].join('\n');
}
