// Playbooks to skill bundles and back: the tasks `playbook_to_skill` and `skill_to_playbook`,
// and the backend commands that read and write bundles.
import { errorMessage, invoke } from '../lib/backend';
import type { ModelTaskDeps, TaskModel } from '../models/tasks/task-deps';
import { normalisePlaybookManifest } from './playbook-manifest';
import {
  playbookSnapshot,
  type PlaybookDraftContent,
  type PlaybookSnapshot,
} from './playbook-snapshot';
import { jsonOnlySystemPrompt, runPlaybookTask } from './playbook-task';
import type { Playbook } from './playbook-types';
import {
  bundleFiles,
  fallbackSkillFile,
  frontmatterValue,
  readRoundTripSnapshot,
  roundTripFile,
  SKILL_FILE,
  slugifySkillName,
  type SkillBundle,
} from './skill-bundle';
import {
  capitalise,
  DEFAULT_STEPS,
  mergeDraftAnswer,
  PLAYBOOK_DESIGNER_ROLE,
  PLAYBOOK_JSON_SHAPE,
  readTaggedAnswer,
  SYNTHESIS_TAG,
} from './synthesis';

export const PLAYBOOK_TO_SKILL_TASK = 'playbook_to_skill';
export const SKILL_TO_PLAYBOOK_TASK = 'skill_to_playbook';
export const SKILL_TAG = 'skill_json';
export const NO_SKILL_FILE = 'Choose a skill folder that contains a SKILL.md file.';

type SkillModel = TaskModel & { conversationId?: string };

function playbookToSkillPrompt(playbook: Playbook, snapshot: PlaybookSnapshot): string {
  const pinned = playbook.provider_id && playbook.model ? `${playbook.provider_id} / ${playbook.model}` : 'None pinned';
  return [
    'Convert this Vesk Tarn playbook into a reusable skill bundle.',
    'Return only JSON wrapped in <skill_json> tags.',
    'Required JSON shape:',
    JSON.stringify({ skillName: 'string', description: 'string', files: [{ path: 'SKILL.md', content: 'string' }] }, null, 2),
    'Rules:',
    '- SKILL.md is required and must be at the bundle root.',
    '- Keep SKILL.md concise and operational.',
    '- The SKILL.md frontmatter must include name, description, and user-invocable: true.',
    '- If extra files improve the skill, keep them as text files under references/ or scripts/.',
    '- If you add extra files, reference them from SKILL.md with direct relative paths.',
    '- Do not mention playbooks, import/export, conversion, or hidden metadata files.',
    '- Do not create binary files.',
    '',
    `Playbook name: ${playbook.name}`,
    `Description: ${playbook.description}`,
    `Model: ${pinned}`,
    'Manifest JSON:',
    JSON.stringify(playbook.manifest, null, 2),
    'Execution body:',
    playbook.body_markdown,
    'Round-trip snapshot:',
    JSON.stringify(snapshot, null, 2),
  ].join('\n');
}

/**
 * The bundle of a playbook: the model's files when usable, else (and without a model) SKILL.md
 * from the manifest; always with the round-trip file.
 */
export async function synthesizeSkillBundleFromPlaybook(
  playbook: Playbook,
  model: SkillModel | null,
  deps: ModelTaskDeps,
): Promise<SkillBundle> {
  const snapshot = playbookSnapshot(playbook);
  const skillName = slugifySkillName(playbook.name);
  const fallback = fallbackSkillFile(playbook.name, playbook.description, playbook.manifest);
  let proposed: unknown[] = [];
  let description = playbook.description;
  if (model) {
    try {
      const text = await runPlaybookTask(
        {
          ...model,
          task: PLAYBOOK_TO_SKILL_TASK,
          systemPrompt: jsonOnlySystemPrompt('You are designing a first-party reusable skill bundle.', SKILL_TAG),
          userPrompt: playbookToSkillPrompt(playbook, snapshot),
        },
        deps,
      );
      const answer = readTaggedAnswer(text, SKILL_TAG, 'No JSON object found in skill output.');
      if (Array.isArray(answer.files)) proposed = answer.files;
      if (typeof answer.description === 'string' && answer.description.trim()) {
        description = answer.description.trim();
      }
    } catch {
      // the fallback bundle stands
    }
  }
  return {
    skillName,
    files: [...bundleFiles(proposed, fallback, skillName, description), roundTripFile(snapshot)],
  };
}

export interface SkillBundleWriteResult {
  installDir: string;
  installedAs: string;
}

export function writeSkillBundle(bundle: SkillBundle): Promise<SkillBundleWriteResult> {
  return invoke('skills_write_bundle_to_personal_library', { bundle });
}

export interface ImportedSkillFile {
  path: string;
  kind: string;
  size?: number | null;
  content?: string | null;
  truncated?: boolean | null;
}

export interface ImportedSkillBundle {
  dirPath: string;
  files: ImportedSkillFile[];
  embeddedPlaybookSnapshotRaw?: string | null;
  /** From the SKILL.md frontmatter, else the folder name. */
  skillName: string;
  description: string;
  skillFile: string;
}

const folderName = (dirPath: string) => dirPath.replace(/\/+$/, '').split('/').pop() || dirPath;

/** Reads a skill folder; fails when it holds no text SKILL.md. */
export async function importSkillBundleFromDir(dirPath: string): Promise<ImportedSkillBundle> {
  const raw = await invoke('skills_read_bundle_from_dir', { dirPath });
  const skillFile = raw.files.find((file) => file.path === SKILL_FILE && typeof file.content === 'string');
  if (!skillFile?.content) throw new Error(NO_SKILL_FILE);
  const folder = folderName(raw.dirPath || dirPath);
  return {
    ...raw,
    skillFile: skillFile.content,
    skillName: frontmatterValue(skillFile.content, 'name') ?? folder,
    description: frontmatterValue(skillFile.content, 'description') ?? folder,
  };
}

function bundleListing(bundle: ImportedSkillBundle): string {
  const lines = [
    'Imported skill bundle',
    `Folder: ${bundle.dirPath}`,
    `Skill name: ${bundle.skillName}`,
    `Description: ${bundle.description}`,
    'Files:',
  ];
  for (const file of bundle.files) {
    const size = typeof file.size === 'number' ? `${file.size} bytes` : 'unknown size';
    lines.push(`- ${file.path} [${file.kind}, ${size}]`);
  }
  for (const file of bundle.files) {
    if (typeof file.content !== 'string') continue;
    lines.push(
      `<file path=${JSON.stringify(file.path)} truncated="${file.truncated === true}">`,
      file.content,
      '</file>',
    );
  }
  return lines.join('\n');
}

function skillToPlaybookPrompt(bundle: ImportedSkillBundle): string {
  return [
    'Convert this skill bundle into a private Vesk Tarn playbook.',
    'Return only JSON wrapped in <playbook_json> tags.',
    'Required JSON shape:',
    PLAYBOOK_JSON_SHAPE,
    'Rules:',
    '- Preserve the workflow, reusable inputs, safeguards, and approval checkpoints.',
    '- Convert referenced scripts, references, and assets into practical steps, checks, and inputs when they matter.',
    '- Do not depend on the original skill files being available at runtime unless the user can provide the needed path as an input.',
    '- Keep the playbook concise, operational, and reusable.',
    '- Do not mention skill import, conversion, hidden files, or internal metadata.',
    '',
    bundleListing(bundle),
  ].join('\n');
}

/** The playbook a skill becomes when the model gives nothing usable. */
export function fallbackPlaybookFromSkill(bundle: ImportedSkillBundle): PlaybookDraftContent {
  const name = bundle.skillName.split(/[\s_-]+/).filter(Boolean).map(capitalise).join(' ') || 'Imported Skill';
  const manifest = normalisePlaybookManifest({
    steps: DEFAULT_STEPS,
    guardrails: ['Keep existing approval checkpoints in place.'],
    approvals: ['Pause for any destructive, external, or irreversible action.'],
  });
  return {
    name,
    description: bundle.description,
    manifest,
    bodyMarkdown: bundle.skillFile,
    sourceConversationId: null,
    sourceSessionId: null,
  };
}

/**
 * The draft of an imported skill: its round-trip file when it has one (no model call), else the
 * model's playbook over the fallback (the fallback alone without a model).
 */
export async function synthesizePlaybookDraftFromSkillBundle(
  bundle: ImportedSkillBundle,
  model: SkillModel | null,
  deps: ModelTaskDeps,
): Promise<PlaybookDraftContent | PlaybookSnapshot> {
  const embedded = readRoundTripSnapshot(bundle.embeddedPlaybookSnapshotRaw);
  if (embedded) return embedded;
  const fallback = fallbackPlaybookFromSkill(bundle);
  if (!model) return fallback;
  try {
    const text = await runPlaybookTask(
      {
        ...model,
        task: SKILL_TO_PLAYBOOK_TASK,
        systemPrompt: jsonOnlySystemPrompt(PLAYBOOK_DESIGNER_ROLE, SYNTHESIS_TAG),
        userPrompt: skillToPlaybookPrompt(bundle),
      },
      deps,
    );
    return mergeDraftAnswer(fallback, readTaggedAnswer(text, SYNTHESIS_TAG, 'No JSON object found.'));
  } catch {
    return fallback;
  }
}

const NO_FOLDER_ACCESS = /forbidden path|not allowed on the configured scope|scope/i;

/** A conversion error as the screens show it. */
export function formatSkillConversionError(direction: 'export' | 'import', error: unknown): string {
  const message = error === undefined || error === null ? '' : errorMessage(error).trim();
  if (NO_FOLDER_ACCESS.test(message)) {
    return 'Tarn has no access to that folder yet. Restart Tarn and try again.';
  }
  const lead =
    direction === 'export'
      ? "Tarn couldn't export this playbook as a skill."
      : "Tarn couldn't import this skill as a playbook.";
  return `${lead} ${message || 'Please try again.'}`;
}

declare module '../lib/commands' {
  interface BackendCommands {
    skills_read_bundle_from_dir: {
      args: { dirPath: string };
      result: { dirPath: string; files: ImportedSkillFile[]; embeddedPlaybookSnapshotRaw?: string | null };
    };
    skills_write_bundle_to_personal_library: { args: { bundle: SkillBundle }; result: SkillBundleWriteResult };
  }
}
