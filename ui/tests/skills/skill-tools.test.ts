// The skill tools against the fake bridge: what each sends to the backend, how a skill is
// chosen, and the texts of refusals.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { dispatchToolCall } from '../../src/tools/dispatch';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { registerSkillTools } from '../../src/tools/skills/skill-tools';
import type { ToolCall, ToolExecutionContext } from '../../src/tools/types';
import { parseSkillHead, skillBody } from '../../src/skills/skill-frontmatter';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

const HOME = '/home/u/.agents/skills';

let bridge: FakeBridge;
let registry: ToolRegistry;

const installed = [
  {
    dirPath: `${HOME}/pdf`,
    source: 'personal',
    skillContent: '---\nname: pdf-tools\ndescription: "Work with PDF files"\n---\nRead the PDF.\n',
    enabled: true,
    packageRef: 'acme/tools@skills/pdf',
  },
  {
    dirPath: `${HOME}/pdf-old`,
    source: 'personal',
    skillContent: '---\nname: pdf-legacy\n---\nOld.\n',
    enabled: true,
  },
  { dirPath: `${HOME}/off`, source: 'personal', skillContent: '---\nname: off\n---\n', enabled: false },
  { dirPath: '/ws/.agents/skills/csv', source: 'project', skillContent: 'No front matter.', enabled: true },
];

async function run(name: string, input: Record<string, unknown>, context: ToolExecutionContext = {}) {
  const call: ToolCall = { id: 't1', name, input: input as ToolCall['input'] };
  if (!registry.get(name)) throw new Error(`no tool ${name}`);
  return dispatchToolCall(call, context, { registry });
}

beforeEach(() => {
  bridge = installFakeBridge();
  registry = new ToolRegistry();
  registerSkillTools(registry);
  bridge.commands.set('skills_list_installed', () => installed);
});

afterEach(() => {
  delete window.__TARN_IPC__;
});

describe('the skill tools', () => {
  it('list the enabled skills of the chosen source with their summaries', async () => {
    const all = await run('list_skills', {}, { workspacePath: '/ws' });
    const names = JSON.parse(all.content as string).map((skill: { name: string }) => skill.name);
    expect(names).toEqual(['pdf-tools', 'pdf-legacy', 'csv']);
    expect(bridge.calls.find((call) => call.cmd === 'skills_list_installed')?.args).toEqual({
      workspacePath: '/ws',
    });
    const project = await run('list_skills', { source: 'project' });
    expect(JSON.parse(project.content as string)[0]).toMatchObject({
      name: 'csv',
      source: 'project',
      dir_path: '/ws/.agents/skills/csv',
      description: '',
    });
    bridge.commands.set('skills_list_installed', () => []);
    expect((await run('list_skills', {})).content).toBe('No skills are available for that scope.');
  });

  it('choose a skill by path, exact name, or a unique part of the name', async () => {
    const read = await run('read_skill', { skill: '/PDF-tools' });
    expect(JSON.parse(read.content as string)).toMatchObject({ name: 'pdf-tools', body: 'Read the PDF.\n' });
    const several = await run('read_skill', { skill: 'pdf' });
    expect(several.isError).toBe(false);
    expect(several.content).toBe(
      "Multiple skills match 'pdf': pdf-tools (personal), pdf-legacy (personal). Use the skill path or source to choose one.",
    );
    expect((await run('read_skill', { skill: 'off' })).content).toBe("No installed skill matched 'off'.");
    expect((await run('read_skill', { skill: ' ' })).content).toBe('Provide a skill name or path.');
    expect((await run('read_skill', {})).content).toBe('read_skill requires a skill name or path.');
  });

  it('read companion files through the backend relative to the skill folder', async () => {
    bridge.commands.set('skills_read_installed_file', (args) => ({
      dirPath: (args.input as { dirPath: string }).dirPath,
      path: 'reference.md',
      size: 10,
      content: 'Use pdftotext.',
      startLine: 1,
      endLine: 1,
      totalLines: 1,
      truncated: false,
    }));
    const read = await run('read_skill_file', { skill: 'pdf-tools', path: 'reference.md', start_line: 1 });
    expect(bridge.calls.at(-1)?.args).toEqual({
      input: { dirPath: `${HOME}/pdf`, workspacePath: null, path: 'reference.md', startLine: 1, endLine: null },
    });
    expect(JSON.parse(read.content as string)).toMatchObject({
      skill: { name: 'pdf-tools', source: 'personal', dir_path: `${HOME}/pdf` },
      content: 'Use pdftotext.',
      total_lines: 1,
    });
    expect((await run('read_skill_file', { skill: 'pdf-tools' })).content).toBe('read_skill_file requires path.');
    bridge.commands.set('skills_read_installed_file', () => {
      throw 'Skill file path must stay inside the skill folder.';
    });
    const refused = await run('read_skill_file', { skill: 'pdf-tools', path: '../x' });
    expect(refused).toMatchObject({
      isError: true,
      content: 'Tool execution error: Skill file path must stay inside the skill folder.',
    });
  });

  it('install through the catalog, or from GitHub when a token is given', async () => {
    bridge.commands.set('skills_install_from_catalog', () => ({ success: false, output: 'A skill already exists at that path. Choose reinstall to replace it.' }));
    bridge.commands.set('tool_install_skill_from_github', () => ({ success: true, output: 'Installed skill', installed_path: '/x' }));
    expect((await run('install_skill', {})).content).toBe('install_skill requires repo, package_ref, or source_id.');
    const catalog = await run('install_skill', { package_ref: 'acme/tools@pdf' }, { workspacePath: '/ws' });
    expect(catalog.isError).toBe(true);
    expect(bridge.calls.at(-1)).toEqual({
      cmd: 'skills_install_from_catalog',
      args: {
        input: {
          repo: '',
          sourceId: null,
          sourceRef: null,
          skillPath: null,
          skillName: null,
          packageRef: 'acme/tools@pdf',
          installName: null,
          workspacePath: '/ws',
          overwrite: false,
        },
      },
    });
    await run('install_skill', { repo: 'acme/tools', token: 'ghp' });
    expect(bridge.calls.at(-1)?.cmd).toBe('tool_install_skill_from_github');
  });

  it('remove a skill, or only say what would go with a dry run', async () => {
    bridge.commands.set('skills_remove_installed_skill', () => null);
    const dry = await run('remove_skill', { skill: 'pdf-tools', dry_run: true });
    expect(JSON.parse(dry.content as string)).toMatchObject({ name: 'pdf-tools', would_delete: true });
    expect(bridge.calls.some((call) => call.cmd === 'skills_remove_installed_skill')).toBe(false);
    const removed = await run('remove_skill', { skill: 'pdf-tools' });
    expect(JSON.parse(removed.content as string)).toEqual({
      name: 'pdf-tools',
      source: 'personal',
      dir_path: `${HOME}/pdf`,
      deleted: true,
    });
  });

  it('tell a missing home folder in plain words', async () => {
    bridge.commands.set('skills_list_installed', () => {
      throw 'Cannot determine home directory';
    });
    expect((await run('list_skills', {})).content).toBe(
      "Tarn couldn't find your personal skills library right now. Try again or restart the app.",
    );
  });
});

describe('the SKILL.md head', () => {
  it.each([
    ['---\nname: "My Skill"\ndescription: \'Does things\'\n---\nbody', 'My Skill', 'Does things'],
    ['---\r\nname: x\r\n---\r\n', 'folder', ''],
    ['---\nname: never closed\n', 'folder', ''],
    ['no front matter', 'folder', ''],
  ])('reads %j', (text, name, description) => {
    expect(parseSkillHead(text, 'folder')).toMatchObject({ name, description });
  });

  it('reads the invocation switches and the body after the block', () => {
    const text = '---\nname: a\ndisable-model-invocation: true\nuser-invocable: false\n---\nBody\n';
    expect(parseSkillHead(text, 'f')).toMatchObject({ disableModelInvocation: true, userInvocable: false });
    expect(skillBody(text)).toBe('Body\n');
  });
});
