import { describe, expect, it } from 'vitest';
import { currentDateLines } from '../../src/agent/prompt/current-date';
import type { PromptSkill, SystemPromptInputs } from '../../src/agent/prompt/inputs';
import { loadInstructions, type ReadTextFile } from '../../src/agent/prompt/instructions';
import { applySystemPromptOverride } from '../../src/agent/prompt/override';
import { buildPromptProfile, selectSkills } from '../../src/agent/prompt/prompt-profile';
import { buildSystemPrompt } from '../../src/agent/prompt/system-prompt';
import { loadWorkspaceProfile } from '../../src/agent/prompt/workspace-profile';
import { resolveWorkingStyle } from '../../src/agent/prompt/working-styles';
import { coreToolNames } from '../../src/tools/catalog';
import { BUILTIN_TOOL_NAMES } from '../../src/tools/tool-table';

const base: SystemPromptInputs = {
  coreToolNames: coreToolNames({}),
  availableToolNames: BUILTIN_TOOL_NAMES,
  chatCommands: ['help', 'status', 'goal', 'ai', 'model', 'compact', 'recap', 'new', 'btw'],
  now: new Date('2026-03-01T12:00:00Z'),
  localTimeZone: 'UTC',
};

const headings = (prompt: string) => prompt.split('\n').filter((line) => line.startsWith('## '));

const skill = (name: string, description = 'Does things.', source?: string): PromptSkill => ({
  name,
  description,
  source,
});

describe('the prompt profile', () => {
  const skills = Array.from({ length: 10 }, (_, index) =>
    skill(`skill${index}`, 'A project helper.', 'project'),
  );

  it.each([
    [6_000, 'minimal', null, 0, 4],
    [12_000, 'compact', 'brief', 0, 8],
    [12_001, 'full', 'brief', 1, 10],
  ])('a budget of %i is %s', (budget, mode, brief, packs, described) => {
    const { profile, workingBrief, attachedMemoryPacks } = buildPromptProfile({
      promptBudgetTokens: budget,
      userText: 'hello',
      skills,
      workingBrief: 'brief',
      attachedMemoryPacks: [{ title: 'Pack', text: 'pack text' }],
      allowSubagents: true,
    });
    expect(profile.systemPromptMode).toBe(mode);
    expect(workingBrief).toBe(brief);
    expect(attachedMemoryPacks).toHaveLength(packs);
    expect(profile.skills).toHaveLength(described);
    expect(profile.omittedSkillCount).toBe(10 - described);
    expect(profile.allowSubagents).toBe(mode === 'full');
  });

  it('describes a skill named with a slash even in minimal mode', () => {
    const chosen = selectSkills(
      [skill('alpha'), skill('deploy', 'Ships the app.'), skill('beta')],
      'minimal',
      '/deploy now please',
    );
    expect(chosen.skills.map((entry) => entry.name)).toEqual(['deploy']);
    expect(chosen.omittedSkillNames).toEqual(['alpha', 'beta']);
  });

  it('skips a skill that would overflow the size, keeps looking, and leaves out skills the model may not invoke', () => {
    const chosen = selectSkills(
      [
        skill('huge', 'x'.repeat(2_000), 'project'),
        skill('small', 'tiny', 'project'),
        { ...skill('hidden', 'manual only', 'project'), disableModelInvocation: true },
      ],
      'minimal',
      'huge small',
    );
    expect(chosen.skills.map((entry) => entry.name)).toEqual(['huge']);
    const compact = selectSkills(
      [skill('a', 'x'.repeat(1_590), 'project'), skill('b', 'y', 'project')],
      'minimal',
      'a b',
    );
    expect(compact.skills.map((entry) => entry.name)).toEqual(['a']);
    expect(compact.omittedSkillNames).toEqual(['b']);
  });
});

describe('the built-in system prompt', () => {
  it('puts the sections of the full form in order', () => {
    const prompt = buildSystemPrompt({
      ...base,
      workspacePath: '/home/me/project',
      directoryAccess: [{ path: '/home/me/docs', access: 'read_only' }],
      gitContext: 'On branch main',
      compactionSummary: 'Earlier work',
      workingBrief: 'Brief text',
      customInstructions: 'Always answer in French.',
      activeKnowledgeSources: [
        { sourceId: 's1', label: 'Wiki', providerLabel: 'Living Wiki', kind: 'wiki' },
      ],
      skills: [skill('deploy')],
    });
    expect(prompt.split('\n')[0]).toBe(
      'You are Vesk Tarn, a general-purpose personal AI assistant and workspace operator with strong software-engineering skills.',
    );
    expect(headings(prompt)).toEqual([
      '## Identity and Scope',
      '## Response Rules',
      '## Operating Model',
      '## What You Can Manage',
      '## Pragmatic Action Judgment',
      '## Personal Assistant Boundaries',
      '## Memory and Long-Running Context',
      '## User Commands',
      '## Session Access',
      '## Current Capability Snapshot',
      '## Web Grounding',
      '## Tools',
      '## Mission Control and Subagents',
      '## Working Style',
      '## When Working on Code',
      '## Working Style Preset',
      '## Safety',
      '## Workspace',
      '## Available Skills',
      '## Custom Instructions',
      '## Active Knowledge Sources',
      '## Current Date',
      '## Repository Status',
      '## Earlier Context',
      '## Working Brief',
    ]);
    expect(prompt).toContain(
      'Core tools loaded right now: request_clarification, search_tools, attachment_read, vision_analyze, shell, shell_job_output, shell_job_kill, glob, grep, todo_write.',
    );
    expect(prompt).toContain(
      '- search_tools: find and load more tools by describing what you need; found tools are offered from the next step until this reply ends, so search again for them in a later message.',
    );
    expect(prompt).toContain('Shell environment for this session: POSIX shell on the host.');
    expect(prompt).toContain('- /home/me/docs (read-only)');
    expect(prompt).toContain('- Living Wiki / Wiki - sourceId: s1 - kind: wiki');
    expect(prompt).toContain('- **/deploy**: Does things.');
    expect(prompt).toContain('Current preset: Balanced');
  });

  it('moves memory before the instructions and the date last in the compact form', () => {
    const prompt = buildSystemPrompt({
      ...base,
      systemPromptMode: 'compact',
      gitContext: 'On branch main',
      compactionSummary: 'Earlier work',
      customInstructions: 'Be brief.',
      allowComputerUse: true,
    });
    const found = headings(prompt);
    expect(found).not.toContain('## Repository Status');
    expect(found.slice(-3)).toEqual([
      '## Earlier Context',
      '## Custom Instructions',
      '## Current Date',
    ]);
    expect(prompt).not.toContain('Computer Use');
  });

  it.each([
    [
      { allowShellAccess: false },
      'Terminal command access: disabled',
      'Note: You do not have terminal command access in this session.',
      '- shell:',
    ],
    [
      { shellAvailable: false },
      'Terminal command access: unavailable on this platform',
      'Use file tools, glob, and grep instead.',
      '- shell:',
    ],
    [
      { allowWebAccess: false },
      'Web access: disabled',
      'Note: Web access is not enabled for this session.',
      '## Web Grounding',
    ],
    [
      { allowSubagents: false },
      'Web search: enabled',
      'Web access: enabled',
      '## Mission Control and Subagents',
    ],
    [
      { shellEnvironment: 'container' as const, workspacePath: '/home/me/p' },
      'POSIX shell inside the workspace container',
      'Working directory: /workspace',
      '/home/me/p',
    ],
  ])('with %j it says what is available', (flags, first, second, absent) => {
    const prompt = buildSystemPrompt({ ...base, ...flags });
    expect(prompt).toContain(first);
    expect(prompt).toContain(second);
    expect(prompt).not.toContain(absent);
  });

  describe('names only what this build can do', () => {
    // What the window offers today: the core tools and the file tools.
    const thisBuild = [
      ...coreToolNames({}),
      'read_file',
      'write_file',
      'edit_file',
    ];
    const HISTORY =
      '- When the user asks about prior chats, past decisions, previous work, or conversation history, use search_tools to load history_search and history_fetch, then fetch surrounding context before answering.';

    it.each([
      {
        label: 'without web, pdf, MCP, history or app tools, and only /btw',
        extra: [],
        commands: ['btw'],
        present: [
          'Web access: disabled',
          'Web search: disabled',
          'Note: Web access is not enabled for this session.',
          '- Web fetch: disabled',
          '- Web search: disabled',
          '- File and codebase tools: read_file, write_file, edit_file (plus shell, glob, and grep already loaded).',
          '- Users can control the session with built-in commands like /btw <question>.',
        ],
        absent: [
          'Web access: enabled',
          '## Web Grounding',
          'pdf_parse',
          'MCP',
          'Integration tools',
          'history_search',
          'Chat history',
          'Application surfaces',
          'Application management tools',
          'Mission Control',
          '/help',
          '/status',
        ],
      },
      {
        label: 'with web fetch and web search',
        extra: ['web_fetch', 'web_search'],
        commands: ['btw'],
        present: [
          'Web access: enabled',
          'Web search: enabled',
          '- Web fetch: enabled',
          '## Web Grounding',
          '- Web fetch: read a web page or document by URL.',
          '- Web search: search the web for current information.',
        ],
        absent: ['Note: Web access is not enabled for this session.'],
      },
      {
        label: 'with web fetch but no web search',
        extra: ['web_fetch'],
        commands: [],
        present: [
          'Web access: enabled',
          'Web search: disabled',
          '- Web search is off: use web fetch on sources the user gives you.',
        ],
        absent: ['- Web search: search the web for current information.', '## User Commands'],
      },
      {
        label: 'with pdf_parse',
        extra: ['pdf_parse'],
        commands: [],
        present: [
          '- File and codebase tools: read_file, write_file, edit_file, pdf_parse (plus shell, glob, and grep already loaded).',
        ],
        absent: ['MCP'],
      },
      {
        label: 'with the tools of an MCP server',
        extra: ['mcp_1x2y3z_search_issues'],
        commands: [],
        present: ['- Integration tools: MCP servers.', '- MCP integrations and the tools they bring.'],
        absent: ['pdf_parse', 'Integration tools: MCP servers and skills'],
      },
      {
        label: 'with history, skills, agent and schedule tools',
        extra: ['history_search', 'history_fetch', 'list_skills', 'list_bots', 'list_scheduled_tasks'],
        commands: ['new', 'btw'],
        present: [
          HISTORY,
          '- Chat history search: available on demand through search_tools',
          '- Chat history tools: history_search and history_fetch.',
          '- Integration tools: skills.',
          '- Application surfaces such as agents and schedules.',
          '- Application management tools: agents and schedules.',
          '- Users can control the session with built-in commands like /new and /btw <question>.',
        ],
        absent: ['MCP', 'Playbooks'],
      },
    ])('$label', ({ extra, commands, present, absent }) => {
      for (const systemPromptMode of ['full', 'compact'] as const) {
        const prompt = buildSystemPrompt({
          ...base,
          systemPromptMode,
          availableToolNames: [...thisBuild, ...extra],
          chatCommands: commands,
        });
        const lines = prompt.split('\n');
        for (const line of present) {
          // The compact form leaves the manage section out.
          if (systemPromptMode === 'compact' && line.startsWith('- Application surfaces')) continue;
          if (systemPromptMode === 'compact' && line.startsWith('- MCP integrations')) continue;
          expect(lines, systemPromptMode).toContain(line);
        }
        for (const text of absent) expect(prompt, systemPromptMode).not.toContain(text);
      }
    });

    it('lists every built-in command in the order of the command table', () => {
      expect(buildSystemPrompt(base)).toContain(
        '- Users can control the session with built-in commands like /help, /status, /goal <text>, /goal status, /goal limit <turns>, /ai status, /model list, /model use <model_id>, /compact, /recap, /new, and /btw <question>.',
      );
    });
  });

  it('tells a session without a workspace to ask for one', () => {
    expect(buildSystemPrompt(base)).toContain(
      'No workspace is set. You can still have conversations',
    );
  });

  it('uses a custom working style and falls back to the default-style setting', () => {
    const custom = [{ id: 'mine', name: 'Mine', promptLines: ['- Be kind.'] }];
    const prompt = buildSystemPrompt({
      ...base,
      workingStyle: resolveWorkingStyle('mine', custom),
    });
    expect(prompt).toContain('Current preset: Mine\n- Custom working style.\n- Be kind.');
    expect(resolveWorkingStyle('default', custom, 'reviewer').label).toBe('Reviewer');
    expect(resolveWorkingStyle('nope', custom, 'nope').label).toBe('Balanced');
  });
});

describe('the current date', () => {
  const now = new Date('2026-03-01T12:00:00.000Z');

  it('writes the local and the UTC moment', () => {
    expect(currentDateLines(now, 'Europe/Berlin').slice(0, 2)).toEqual([
      '- Local: Sunday, March 1, 2026 at 1:00:00 PM GMT+1 (Europe/Berlin, UTC+01:00; 2026-03-01T13:00:00.000+01:00)',
      '- UTC: Sunday, March 1, 2026 at 12:00:00 PM UTC (2026-03-01T12:00:00.000Z)',
    ]);
  });

  it('keeps each zone its own, however the zones alternate', () => {
    const local = (zone: string) => currentDateLines(now, zone)[0];
    const berlin = local('Europe/Berlin');
    expect(local('Asia/Tokyo')).toBe(
      '- Local: Sunday, March 1, 2026 at 9:00:00 PM GMT+9 (Asia/Tokyo, UTC+09:00; 2026-03-01T21:00:00.000+09:00)',
    );
    expect(local('Europe/Berlin')).toBe(berlin);
    expect(currentDateLines(new Date('2026-07-01T12:00:00.000Z'), 'Europe/Berlin')[0]).toBe(
      '- Local: Wednesday, July 1, 2026 at 2:00:00 PM GMT+2 (Europe/Berlin, UTC+02:00; 2026-07-01T14:00:00.000+02:00)',
    );
  });

  it('uses UTC for an invalid zone', () => {
    expect(currentDateLines(now, 'Mars/Olympus')[0]).toContain(
      '(UTC, UTC+00:00; 2026-03-01T12:00:00.000+00:00)',
    );
  });
});

describe('the override and the instructions', () => {
  it('appends the knowledge sources to a trimmed override, or leaves it as it is', () => {
    const sources = [{ sourceId: 's', label: 'Docs', providerLabel: 'Ext' }];
    expect(applySystemPromptOverride('  Be a pirate.  ', sources)).toBe(
      'Be a pirate.\n\n## Active Knowledge Sources\nThese knowledge sources are active for this run. Use knowledge or extension tools to inspect details before making factual claims from them.\nDo not assume their contents from the catalog alone.\n- Ext / Docs - sourceId: s',
    );
    expect(applySystemPromptOverride('  Be a pirate.  ', [])).toBe('  Be a pirate.  ');
  });

  it('reads AGENTS.md once per folder and puts the saved instructions after it', async () => {
    const read: string[] = [];
    const readTextFile: ReadTextFile = async (path) => {
      read.push(path);
      return path === '/p/AGENTS.md' ? '  Use pnpm.  ' : null;
    };
    const merged = await loadInstructions(
      '/p',
      [
        { path: '/p/', access: 'read_write' },
        { path: '/q', access: 'read_only' },
      ],
      'Reply tersely.',
      readTextFile,
    );
    expect(read).toEqual(['/p/AGENTS.md', '/q/AGENTS.md']);
    expect(merged.customInstructions).toBe(
      '### Project Instructions (AGENTS.md)\nLoaded from /p/AGENTS.md.\nUse pnpm.\n\n### Agent Instructions\nThese saved agent instructions are more specific than AGENTS.md if they conflict.\nReply tersely.',
    );
    expect(merged.projectSourceCount).toBe(1);
    expect((await loadInstructions(null, [], ' Solo. ', readTextFile)).customInstructions).toBe(
      'Solo.',
    );
    expect((await loadInstructions(null, [], null, readTextFile)).customInstructions).toBeNull();
  });

  it('keeps the profile files in their order when later ones answer first', async () => {
    const answerAfter: Record<string, number> = { SOUL: 30, IDENTITY: 15, USER: 0 };
    const later = <T>(path: string, value: T) =>
      new Promise<T>((resolve) =>
        setTimeout(() => resolve(value), answerAfter[path.slice(3, -3)] ?? 0),
      );
    const readers = {
      readTextFile: (path: string) => later(path, `${path} text`),
      fileExists: (path: string) => later(path, true),
    };
    expect((await loadWorkspaceProfile('/w', true, readers)).files.map((file) => file.name)).toEqual(
      ['SOUL.md', 'IDENTITY.md', 'USER.md'],
    );
    expect((await loadWorkspaceProfile('/w', false, readers)).present).toEqual([
      'SOUL.md',
      'IDENTITY.md',
      'USER.md',
    ]);
  });

  it('asks which profile files exist while the setting is still read, and reads them once it is on', async () => {
    const asked: string[] = [];
    const readers = {
      readTextFile: async (path: string) => {
        asked.push(`read ${path}`);
        return path === '/w/USER.md' ? 'Me.' : null;
      },
      fileExists: async (path: string) => {
        asked.push(`exists ${path}`);
        return path === '/w/USER.md';
      },
    };
    let settle: (enabled: boolean) => void = () => undefined;
    const off = loadWorkspaceProfile('/w', new Promise<boolean>((resolve) => (settle = resolve)), readers);
    expect(asked).toEqual(['exists /w/SOUL.md', 'exists /w/IDENTITY.md', 'exists /w/USER.md']);
    settle(false);
    expect(await off).toEqual({ files: [], present: ['USER.md'] });

    asked.length = 0;
    const on = await loadWorkspaceProfile('/w', Promise.resolve(true), readers);
    expect(on).toEqual({
      files: [{ name: 'USER.md', content: 'Me.', truncated: false }],
      present: ['USER.md'],
    });
    expect(asked.filter((entry) => entry.startsWith('read'))).toEqual([
      'read /w/SOUL.md',
      'read /w/IDENTITY.md',
      'read /w/USER.md',
    ]);
  });

  it('loads profile files cut to 24,000 characters only when enabled', async () => {
    const files: Record<string, string> = {
      '/w/SOUL.md': `${'s'.repeat(24_000)}   more`,
      '/w/USER.md': '   ',
    };
    const readers = {
      readTextFile: async (path: string) => files[path] ?? null,
      fileExists: async (path: string) => path in files,
    };
    const enabled = await loadWorkspaceProfile('/w', true, readers);
    expect(enabled.files).toEqual([
      { name: 'SOUL.md', content: 's'.repeat(24_000), truncated: true },
    ]);
    expect(enabled.present).toEqual(['SOUL.md', 'USER.md']);
    expect(await loadWorkspaceProfile('/w', false, readers)).toEqual({
      files: [],
      present: ['SOUL.md', 'USER.md'],
    });
    const prompt = buildSystemPrompt({ ...base, workspaceProfileFiles: enabled.files });
    expect(prompt).toContain(
      '### SOUL.md\n_Only the first 24,000 characters of this file were loaded._',
    );
  });
});
