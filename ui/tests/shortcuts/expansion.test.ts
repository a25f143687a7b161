// What a "/name args" becomes before its request leaves, and what the "/" browser offers.
import { describe, expect, it } from 'vitest';
import { expandShortcutPrompt } from '../../src/shortcuts/agent-shortcuts';
import { expandInput, type ExpansionSources } from '../../src/shortcuts/input-expansion';
import type { Shortcut } from '../../src/shortcuts/shortcut-rules';
import { expandSkillInvocation, type InvokedSkill } from '../../src/shortcuts/skill-invocation';
import {
  browserKey,
  filterEntries,
  moveSelection,
  slashEntries,
  slashQuery,
} from '../../src/shortcuts/slash-browser';

const shortcut = (name: string, promptTemplate: string): Shortcut => ({
  id: `id-${name}`,
  scopeType: 'global',
  botId: null,
  name,
  description: '',
  promptTemplate,
  inputHint: null,
  iconKey: 'slash_square',
  createdAt: '',
  updatedAt: '',
});

const skill = (body: string): InvokedSkill => ({
  name: 'pdf-check',
  body,
  source: 'personal',
  dirPath: '/home/u/.agents/skills/pdf-check',
});

const RUNTIME = [
  '---',
  'Skill runtime context:',
  '- Active skill: /pdf-check',
  '- Source: personal',
  '- Skill root: /home/u/.agents/skills/pdf-check',
  '- Read companion files of this skill with list_skill_files and read_skill_file, using paths relative to the skill root.',
  '- Do not use shell commands to read the skill folder.',
].join('\n');

function sources(shortcuts: Shortcut[], skills: InvokedSkill[] = []): ExpansionSources {
  return {
    findShortcut: async (name) => shortcuts.find((entry) => entry.name.toLowerCase() === name) ?? null,
    findSkill: async (name) => skills.find((entry) => entry.name === name) ?? null,
  };
}

describe('skill invocation', () => {
  it.each([
    ['the whole arguments', 'Check $ARGUMENTS now.', 'a.pdf b.pdf', 'Check a.pdf b.pdf now.'],
    ['words by index', 'First $0, second $1, third $2.', 'a.pdf b.pdf', 'First a.pdf, second b.pdf, third .'],
    ['indexed words and defaults', 'Use $ARGUMENTS[1:fast] on $ARGUMENTS[0] $ARGUMENTS[4]', 'a.pdf', 'Use fast on a.pdf'],
    ['no placeholder and arguments', 'Check the PDF.', 'a.pdf', 'Check the PDF.\n\n---\n\nUser request:\na.pdf'],
    ['no placeholder and no arguments', 'Check the PDF.\n', '', 'Check the PDF.'],
  ])('fills %s', (_case, body, args, expected) => {
    expect(expandSkillInvocation(skill(body), args)).toBe(`${expected}\n\n${RUNTIME}`);
  });
});

describe('input expansion', () => {
  it('sends a shortcut’s template with what was typed after its name', async () => {
    const found = sources([shortcut('Standup', 'Write my standup.')]);
    expect(await expandInput('/standup', found)).toEqual({
      kind: 'shortcut',
      name: 'Standup',
      content: 'Write my standup.',
    });
    expect(await expandInput('  /STANDUP  yesterday: tests\n today: docs ', found)).toEqual({
      kind: 'shortcut',
      name: 'Standup',
      content: 'Write my standup.\n\nExtra context from me:\nyesterday: tests\n today: docs',
    });
  });

  it('gives a skill’s instructions to the model with its file tools, a shortcut winning a shared name', async () => {
    const skills = [skill('Check $ARGUMENTS.')];
    expect(await expandInput('/pdf-check a.pdf', sources([], skills))).toEqual({
      kind: 'skill',
      name: 'pdf-check',
      modelInputContent: `Check a.pdf.\n\n${RUNTIME}`,
      loadedToolNames: ['list_skill_files', 'read_skill_file'],
    });
    const both = sources([shortcut('pdf-check', 'Saved.')], skills);
    expect(await expandInput('/pdf-check', both)).toMatchObject({ kind: 'shortcut', content: 'Saved.' });
  });

  it.each(['plain text', '/unknown thing', '/ spaced', 'say /standup'])(
    'leaves %j as it is',
    async (text) => {
      expect(await expandInput(text, sources([shortcut('standup', 'x')]))).toBeNull();
    },
  );

  it('refuses a stored template of 1 MB rather than sending it', async () => {
    const huge = sources([shortcut('huge', 'x'.repeat(1024 * 1024))]);
    const refusal = {
      kind: 'refused',
      message:
        'The shortcut /huge is too long to send (more than 32,000 characters). Shorten its prompt template and try again.',
    };
    expect(await expandInput('/huge', huge)).toEqual(refusal);
    expect(await expandShortcutPrompt('/huge', huge.findShortcut)).toEqual(refusal);
  });

  it('expands only shortcuts for agents in chat apps', async () => {
    const lookups: string[] = [];
    const find = async (name: string) => {
      lookups.push(name);
      return name === 'standup' ? shortcut('standup', 'Write my standup.') : null;
    };
    expect(await expandShortcutPrompt('/standup late', find)).toEqual({
      kind: 'shortcut',
      name: 'standup',
      content: 'Write my standup.\n\nExtra context from me:\nlate',
    });
    expect(await expandShortcutPrompt('/pdf-check a.pdf', find)).toBeNull();
    expect(lookups).toEqual(['standup', 'pdf-check']);
  });
});

describe('slash browser', () => {
  const entries = slashEntries(
    [{ name: 'standup', description: 'Daily notes' }],
    [{ name: 'pdf-check', description: 'Check PDFs', argumentHint: '<file>' }],
  );

  it('opens on "/" and a name only', () => {
    expect([slashQuery('/'), slashQuery('/St'), slashQuery('/st '), slashQuery('x/')]).toEqual([
      '',
      'st',
      null,
      null,
    ]);
  });

  it('offers actions, model commands, shortcuts and skills, narrowed by the typed name', () => {
    const kinds = new Set(entries.map((entry) => entry.kind));
    expect([...kinds]).toEqual(['action', 'model', 'shortcut', 'skill']);
    expect(entries.some((entry) => entry.text === '/playbook-finish-refinement')).toBe(false);
    expect(filterEntries(entries, 'sta').map((entry) => entry.text)).toEqual([
      '/status',
      '/standup ',
      '/model install ',
      '/ai status',
      '/ai start',
      '/ai restart',
    ]);
    expect(filterEntries(entries, 'pdf')).toEqual([
      { kind: 'skill', text: '/pdf-check ', description: 'Check PDFs (<file>)' },
    ]);
    expect(filterEntries(entries, 'goal')[0]?.text).toBe('/goal ');
  });

  it('moves with the arrows around the list and reads Enter, Tab and Escape', () => {
    expect([moveSelection(0, 3, 1), moveSelection(2, 3, 1), moveSelection(0, 3, -1)]).toEqual([1, 0, 2]);
    const key = (name: string, shiftKey = false) =>
      browserKey({ key: name, shiftKey, ctrlKey: false, altKey: false, metaKey: false, isComposing: false });
    expect(['ArrowDown', 'ArrowUp', 'Enter', 'Tab', 'Escape', 'a'].map((name) => key(name))).toEqual([
      'down',
      'up',
      'choose',
      'choose',
      'close',
      null,
    ]);
    expect(key('Enter', true)).toBeNull();
  });
});
