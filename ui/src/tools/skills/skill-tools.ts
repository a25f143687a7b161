// The model's skill tools: the catalog (search, detail, install) and the installed skills (list,
// read, companion files, remove), each a thin contract over a backend command.
import { errorMessage, invoke } from '../../lib/backend';
import { type InstalledSkill, listInstalledSkills, skillBody } from '../../skills';
import '../../skills';
import { answer, appToolRegistration, type AppToolRun, type ToolInput, num, pretty, str } from '../app/app-tool-kit';
import { type ToolRegistry, toolRegistry } from '../tool-registry';
import { TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult, ToolExecutionContext } from '../types';
import { skillToolSchema } from './skill-tool-definitions';
import { selectSkill } from './skill-select';

type Input = ToolInput;

const workspaceOf = (input: Input, context: ToolExecutionContext) =>
  str(input.workspace_path) ?? context.workspacePath ?? null;

function summary(skill: InstalledSkill, withBody = false) {
  const raw = skill.raw;
  return {
    name: skill.name,
    source: skill.source,
    enabled: skill.enabled,
    description: skill.description,
    argument_hint: skill.argumentHint,
    user_invocable: skill.userInvocable,
    disable_model_invocation: skill.disableModelInvocation,
    dir_path: skill.dirPath,
    source_id: raw.sourceId ?? null,
    source_ref: raw.sourceRef ?? null,
    source_url: raw.sourceUrl ?? null,
    source_owner: raw.sourceOwner ?? null,
    source_repo: raw.sourceRepo ?? null,
    skill_path: raw.skillPath ?? null,
    package_ref: raw.packageRef ?? null,
    installed_at: raw.installedAt ?? null,
    updated_at: raw.updatedAt ?? null,
    ...(withBody ? { body: skillBody(raw.skillContent) } : {}),
  };
}

const shortForm = (skill: InstalledSkill) => ({ name: skill.name, source: skill.source, dir_path: skill.dirPath });

function libraryError(error: unknown): string {
  const message = errorMessage(error);
  if (/^Tarn couldn't (find|read|check)/.test(message)) return message;
  if (message === 'Cannot determine home directory') {
    return "Tarn couldn't find your personal skills library right now. Try again or restart the app.";
  }
  if (message.startsWith('Installed skills path is not a directory')) {
    return "Tarn couldn't read the installed skills library because one of the skills folders is invalid.";
  }
  return message;
}

async function enabledSkills(input: Input, context: ToolExecutionContext): Promise<InstalledSkill[]> {
  const all = await listInstalledSkills(workspaceOf(input, context));
  const wanted = str(input.source);
  return all.filter((skill) => skill.enabled && (!wanted || wanted === 'all' || skill.source === wanted));
}

/** The one skill the call names, or the answer to give instead. */
async function chosenSkill(
  call: ToolCall,
  context: ToolExecutionContext,
): Promise<{ skill: InstalledSkill } | { result: ToolCallResult }> {
  if (call.input.skill === undefined) {
    return { result: answer(call, `${call.name} requires a skill name or path.`, true) };
  }
  let skills: InstalledSkill[];
  try {
    skills = await enabledSkills(call.input, context);
  } catch (error) {
    return { result: answer(call, libraryError(error), true) };
  }
  const choice = selectSkill(skills, typeof call.input.skill === 'string' ? call.input.skill : '');
  if (choice.kind === 'one') return { skill: choice.skill };
  return { result: answer(call, choice.text, choice.kind === 'error') };
}

async function searchCatalog(call: ToolCall): Promise<ToolCallResult> {
  const query = str(call.input.query);
  if (!query) return answer(call, 'search_skills_catalog requires a non-empty query.', true);
  const limit = Math.min(50, Math.max(1, Math.trunc(num(call.input.limit) ?? 10)));
  const found = await invoke('skills_catalog_search', { input: { query, limit } });
  return answer(
    call,
    pretty({
      query: found.query,
      provider: found.provider,
      count: found.count,
      duration_ms: found.durationMs,
      skills: found.skills.map((entry) => ({
        name: entry.name,
        description: entry.description,
        package_ref: entry.packageRef,
        source: entry.source,
        skill_path: entry.skillPath,
        install_count: entry.installCount,
      })),
    }),
  );
}

async function catalogEntry(call: ToolCall): Promise<ToolCallResult> {
  const input = call.input;
  if (!str(input.package_ref) && !str(input.repo) && !str(input.source_id)) {
    return answer(call, 'get_skill_catalog_entry requires package_ref, repo, or source_id.', true);
  }
  const detail = await invoke('skills_catalog_get_detail', {
    input: {
      repo: str(input.repo) ?? null,
      sourceId: str(input.source_id) ?? null,
      sourceRef: str(input.source_ref) ?? null,
      skillPath: str(input.skill_path) ?? null,
      skillName: str(input.skill_name) ?? str(input.name) ?? null,
      packageRef: str(input.package_ref) ?? null,
    },
  });
  return answer(
    call,
    pretty({
      name: detail.name,
      description: detail.description,
      source: detail.source,
      source_owner: detail.sourceOwner,
      source_repo: detail.sourceRepo,
      source_ref: detail.sourceRef,
      skill_path: detail.skillPath,
      package_ref: detail.packageRef,
      truncated: detail.truncated,
      repo_metadata: detail.repoMetadata,
      files: detail.files,
      skill_content: detail.skillContent,
    }),
  );
}

async function installSkill(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  const input = call.input;
  if (!str(input.repo) && !str(input.package_ref) && !str(input.source_id)) {
    return answer(call, 'install_skill requires repo, package_ref, or source_id.', true);
  }
  const workspacePath = workspaceOf(input, context);
  const overwrite = input.overwrite === true;
  const token = str(input.token);
  if (token) {
    const result = await invoke('tool_install_skill_from_github', {
      input: {
        repo: str(input.repo) ?? str(input.package_ref) ?? '',
        name: str(input.name) ?? null,
        skill_path: str(input.skill_path) ?? null,
        workspace_path: workspacePath,
        token,
        overwrite,
      },
    });
    return answer(call, result.output, !result.success);
  }
  const result = await invoke('skills_install_from_catalog', {
    input: {
      repo: str(input.repo) ?? '',
      sourceId: str(input.source_id) ?? null,
      sourceRef: str(input.source_ref) ?? null,
      skillPath: str(input.skill_path) ?? null,
      skillName: str(input.name) ?? null,
      packageRef: str(input.package_ref) ?? null,
      installName: str(input.name) ?? null,
      workspacePath,
      overwrite,
    },
  });
  return answer(call, result.output, !result.success);
}

async function listSkills(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  try {
    const skills = await enabledSkills(call.input, context);
    if (skills.length === 0) return answer(call, 'No skills are available for that scope.');
    return answer(call, pretty(skills.map((skill) => summary(skill))));
  } catch (error) {
    return answer(call, libraryError(error), true);
  }
}

async function readSkill(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  const chosen = await chosenSkill(call, context);
  if ('result' in chosen) return chosen.result;
  return answer(call, pretty(summary(chosen.skill, true)));
}

async function listSkillFiles(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  const chosen = await chosenSkill(call, context);
  if ('result' in chosen) return chosen.result;
  const listed = await invoke('skills_list_installed_files', {
    input: { dirPath: chosen.skill.dirPath, workspacePath: workspaceOf(call.input, context) },
  });
  return answer(
    call,
    pretty({
      skill: shortForm(chosen.skill),
      file_count: listed.files.length,
      truncated: listed.truncated,
      files: listed.files.map((file) => ({ path: file.path, kind: file.kind, size: file.size })),
    }),
  );
}

async function readSkillFile(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  const path = str(call.input.path);
  if (!path) return answer(call, 'read_skill_file requires path.', true);
  const chosen = await chosenSkill(call, context);
  if ('result' in chosen) return chosen.result;
  const read = await invoke('skills_read_installed_file', {
    input: {
      dirPath: chosen.skill.dirPath,
      workspacePath: workspaceOf(call.input, context),
      path,
      startLine: num(call.input.start_line) ?? null,
      endLine: num(call.input.end_line) ?? null,
    },
  });
  return answer(
    call,
    pretty({
      skill: shortForm(chosen.skill),
      path: read.path,
      size: read.size,
      start_line: read.startLine,
      end_line: read.endLine,
      total_lines: read.totalLines,
      truncated: read.truncated,
      content: read.content,
    }),
  );
}

async function removeSkill(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  const chosen = await chosenSkill(call, context);
  if ('result' in chosen) return chosen.result;
  const { skill } = chosen;
  if (call.input.dry_run === true) return answer(call, pretty({ ...summary(skill), would_delete: true }));
  await invoke('skills_remove_installed_skill', {
    dirPath: skill.dirPath,
    workspacePath: workspaceOf(call.input, context),
  });
  return answer(call, pretty({ name: skill.name, source: skill.source, dir_path: skill.dirPath, deleted: true }));
}

const registration = (name: string, run: AppToolRun, backendCommands: string[]) =>
  appToolRegistration(name, skillToolSchema(name), run, backendCommands);

/** Adds the eight skill tools; returns a function that removes them again. */
export function registerSkillTools(registry: ToolRegistry = toolRegistry): () => void {
  const removals = [
    registry.register(registration(TOOL.search_skills_catalog, searchCatalog, ['skills_catalog_search'])),
    registry.register(registration(TOOL.get_skill_catalog_entry, catalogEntry, ['skills_catalog_get_detail'])),
    registry.register(
      registration(TOOL.install_skill, installSkill, ['skills_install_from_catalog', 'tool_install_skill_from_github']),
    ),
    registry.register(registration(TOOL.list_skills, listSkills, ['skills_list_installed'])),
    registry.register(registration(TOOL.read_skill, readSkill, ['skills_list_installed'])),
    registry.register(
      registration(TOOL.list_skill_files, listSkillFiles, ['skills_list_installed', 'skills_list_installed_files']),
    ),
    registry.register(
      registration(TOOL.read_skill_file, readSkillFile, ['skills_list_installed', 'skills_read_installed_file']),
    ),
    registry.register(
      registration(TOOL.remove_skill, removeSkill, ['skills_list_installed', 'skills_remove_installed_skill']),
    ),
  ];
  return () => removals.forEach((remove) => remove());
}
