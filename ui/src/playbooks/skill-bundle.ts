// Skill bundles made from playbooks and read back: file rules, SKILL.md frontmatter, the
// fallback SKILL.md and the round-trip file that carries the playbook itself.
import { isJsonRecord } from '../lib/json-record';
import type { PlaybookManifest } from './playbook-manifest';
import { readPlaybookSnapshot, type PlaybookSnapshot } from './playbook-snapshot';
import { DEFAULT_STEPS } from './synthesis';

export interface SkillBundleFile {
  path: string;
  content: string;
}

export interface SkillBundle {
  skillName: string;
  files: SkillBundleFile[];
}

export const SKILL_FILE = 'SKILL.md';
export const ROUND_TRIP_PATH = '.vesk/source-playbook.json';
export const ROUND_TRIP_FORMAT = 'vesk-playbook-source';

/** Lower case, every run of other characters than a-z and 0-9 made one "-", no "-" at the ends. */
export function slugifySkillName(name: string): string {
  const slug = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return slug || 'generated-skill';
}

const FRONTMATTER = /^---\r?\n([\s\S]*?)\r?\n---[^\S\n]*(?:\r?\n|$)/;
const OWN_KEYS = new Set(['name', 'description', 'user-invocable']);

export interface SplitSkillFile {
  /** The frontmatter lines, without the fences. */
  frontmatter: string[];
  body: string;
}

export function splitFrontmatter(content: string): SplitSkillFile {
  const match = FRONTMATTER.exec(content);
  if (!match) return { frontmatter: [], body: content };
  return { frontmatter: match[1]!.split(/\r?\n/), body: content.slice(match[0].length) };
}

const lineKey = (line: string) => /^([A-Za-z0-9_-]+)\s*:/.exec(line)?.[1]?.toLowerCase() ?? null;

function unquote(value: string): string {
  const trimmed = value.trim();
  if (trimmed.startsWith('"')) {
    try {
      const parsed: unknown = JSON.parse(trimmed);
      if (typeof parsed === 'string') return parsed;
    } catch {
      // not JSON-quoted: kept as written
    }
  }
  return trimmed.replace(/^'(.*)'$/, '$1');
}

/** A frontmatter value of SKILL.md; null when it is missing or empty. */
export function frontmatterValue(content: string, key: string): string | null {
  for (const line of splitFrontmatter(content).frontmatter) {
    if (lineKey(line) === key) {
      const value = unquote(line.slice(line.indexOf(':') + 1));
      return value || null;
    }
  }
  return null;
}

/** SKILL.md with its frontmatter set to our name and description; other lines kept. */
export function rewriteFrontmatter(content: string, name: string, description: string): string {
  const { frontmatter, body } = splitFrontmatter(content);
  const kept = frontmatter.filter((line) => {
    const key = lineKey(line);
    return line.trim() !== '' && (key === null || !OWN_KEYS.has(key));
  });
  const head = [`name: ${name}`, `description: ${JSON.stringify(description)}`, 'user-invocable: true', ...kept];
  return ['---', ...head, '---', '', body.replace(/^\s*\n/, '')].join('\n');
}

function usablePath(path: string): string | null {
  const trimmed = path.trim();
  if (!trimmed || trimmed.startsWith('/') || trimmed.includes('\\')) return null;
  const parts = trimmed.split('/');
  if (parts.some((part) => part === '' || part === '.' || part === '..')) return null;
  return trimmed.toLowerCase() === 'skill.md' ? SKILL_FILE : trimmed;
}

/**
 * The model's files that can be written: relative paths without "." or ".." parts, unique, not
 * blank; SKILL.md (in any case) gets the given frontmatter, or comes from the fallback.
 */
export function bundleFiles(
  proposed: readonly unknown[],
  fallbackSkillFile: string,
  name: string,
  description: string,
): SkillBundleFile[] {
  const files = new Map<string, string>();
  for (const entry of proposed) {
    if (!isJsonRecord(entry) || typeof entry.path !== 'string' || typeof entry.content !== 'string') continue;
    const path = usablePath(entry.path);
    if (path === null || path === ROUND_TRIP_PATH || !entry.content.trim() || files.has(path)) continue;
    files.set(path, entry.content);
  }
  files.set(SKILL_FILE, rewriteFrontmatter(files.get(SKILL_FILE) ?? fallbackSkillFile, name, description));
  return [...files]
    .map(([path, content]) => ({ path, content }))
    .sort((a, b) => (a.path === SKILL_FILE ? -1 : b.path === SKILL_FILE ? 1 : a.path.localeCompare(b.path)));
}

const bulletSection = (heading: string, items: readonly string[]) =>
  items.length > 0 ? ['', heading, ...items.map((item) => `- ${item}`)] : [];

function whenToUseLine(whenToUse: string): string {
  const rest = whenToUse.replace(/^use this playbook when\s*/i, '').trim();
  return `Use this skill when ${rest.charAt(0).toLowerCase()}${rest.slice(1)}`;
}

/** SKILL.md written from the manifest alone. */
export function fallbackSkillFile(
  name: string,
  description: string,
  manifest: PlaybookManifest,
): string {
  const steps = manifest.steps.length > 0 ? manifest.steps : DEFAULT_STEPS;
  const lines = [
    `# ${name}`,
    '',
    description,
    '',
    whenToUseLine(manifest.whenToUse),
    '',
    '## Goal',
    manifest.intentSummary,
    ...bulletSection(
      '## Inputs',
      manifest.inputs.map(
        (input) => `\`${input.key}\` (${input.required ? 'required' : 'optional'}): ${input.description}`,
      ),
    ),
    '',
    '## Workflow',
    ...steps.map((step, index) => `${index + 1}. ${step.title}: ${step.detail}`),
    ...bulletSection('## Guardrails', manifest.guardrails),
    ...bulletSection('## Approval Gates', manifest.approvals),
    ...bulletSection('## Success Criteria', manifest.successCriteria),
  ];
  return rewriteFrontmatter(lines.join('\n'), slugifySkillName(name), description);
}

/** `.vesk/source-playbook.json`: the playbook the bundle was made from. */
export function roundTripFile(snapshot: PlaybookSnapshot): SkillBundleFile {
  const content = JSON.stringify({ format: ROUND_TRIP_FORMAT, version: 1, snapshot }, null, 2);
  return { path: ROUND_TRIP_PATH, content: `${content}\n` };
}

/** The snapshot of a round-trip file; null when the text is not one of ours. */
export function readRoundTripSnapshot(raw: string | null | undefined): PlaybookSnapshot | null {
  if (!raw) return null;
  try {
    const value: unknown = JSON.parse(raw);
    if (!isJsonRecord(value) || value.format !== ROUND_TRIP_FORMAT || value.version !== 1) return null;
    return readPlaybookSnapshot(value.snapshot);
  } catch {
    return null;
  }
}
