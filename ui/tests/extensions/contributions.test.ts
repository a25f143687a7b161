import { describe, expect, it, vi } from 'vitest';
import { collectContributions, type ContextProvider, type PreSendHook } from '../../src/extensions/contributions/collect';
import { readCommandResult, runCommandActions } from '../../src/extensions/contributions/command-result';
import { cutProviderContent, runContextProviders } from '../../src/extensions/contributions/context-providers';
import { readHarnessAnswer, runAgentHarness } from '../../src/extensions/contributions/agent-harness';
import { runPreSendHooks } from '../../src/extensions/contributions/pre-send';
import { assignSlashNames, kebabName } from '../../src/extensions/contributions/slash-names';
import { themeOfContribution } from '../../src/extensions/contributions/themes';
import { syncedRules } from '../../src/extensions/contributions/rules-sync';
import { playbookPlan } from '../../src/extensions/contributions/playbooks-sync';
import { whenHolds } from '../../src/extensions/contributions/when';
import type { GrantState } from '../../src/extension-records/records';
import { useSurfaceStore } from '../../src/surface-slots/surface-store';
import { windowSurfaceServices } from '../../src/surface-slots/window-surfaces';
import { recordWith } from './runtime-support';

const granted = (...ids: string[]) => Object.fromEntries(ids.map((id) => [id, 'granted' as GrantState]));

const kit = (grants: Record<string, GrantState>, contributes: object, extra: object = {}) =>
  recordWith(grants, { contributes, ...extra });

const TOOL = { id: 'count', name: 'count_words', description: 'Counts words.', command: 'count' };

describe('collecting contributions', () => {
  it('takes an extension only while it is enabled and its grants allow each list', () => {
    const contributes = { tools: [TOOL], commands: [{ id: 'greet', command: 'greet', label: 'Greet' }] };
    const both = granted('tools.provide', 'commands.provide');
    expect(collectContributions([kit(both, contributes)]).tools.map((tool) => tool.id)).toEqual([
      'extension:com.example.notes:count',
    ]);
    expect(collectContributions([{ ...kit(both, contributes), enabled: false }])).toMatchObject({ tools: [], commands: [] });
    const pending = kit({ 'tools.provide': 'granted', 'commands.provide': 'pending' }, contributes);
    expect(collectContributions([pending])).toMatchObject({ tools: [], commands: [] });
    const optional = kit({}, contributes, {
      permissions: ['tools.provide', { id: 'commands.provide', required: false, reason: 'Slash commands.' }],
    });
    optional.permissions = optional.permissions.map((grant) => ({ ...grant, state: grant.id === 'tools.provide' ? 'granted' : 'denied' }));
    const collected = collectContributions([optional]);
    expect(collected.tools).toHaveLength(1);
    expect(collected.commands).toEqual([]);
  });

  it('lists declared model assignments for the settings screen, with a default description', () => {
    const record = kit({}, { modelAssignments: [{ id: 'summary', label: 'Summaries' }] }, { entry: undefined });
    expect(collectContributions([record]).modelAssignments).toEqual([
      {
        id: 'extension:com.example.notes.summary',
        extensionId: 'com.example.notes',
        extensionName: 'Notes',
        label: 'Summaries',
        description: 'Model assignment for Notes.',
      },
    ]);
    expect(collectContributions([{ ...record, enabled: false }]).modelAssignments).toEqual([]);
  });

  it('keeps code contributions of extensions without an entry and remote-only ones out', () => {
    const contributes = { tools: [TOOL], themes: [{ id: 'ember', name: 'Ember', tokens: { 'color.background': '#111' } }] };
    const grants = granted('tools.provide', 'themes.provide');
    const noEntry = kit(grants, contributes, { entry: undefined });
    expect(collectContributions([noEntry]).tools).toEqual([]);
    expect(collectContributions([noEntry]).themes.map((theme) => theme.id)).toEqual(['extension:com.example.notes:ember']);
    const remote = kit(grants, contributes, { remoteProfile: { availability: 'remote_only' } });
    expect(collectContributions([remote])).toMatchObject({ tools: [], themes: [] });
  });

  it.each([
    ['shell', 'granted', []],
    ['read_file', 'denied', []],
    ['read_file', 'granted', ['read_file']],
  ] as const)('a tool overriding %s with tools.override %s keeps %j', (overrides, state, kept) => {
    const record = kit({ 'tools.provide': 'granted', 'tools.override': state }, { tools: [{ ...TOOL, overrides }] });
    expect(collectContributions([record]).tools.map((tool) => tool.overrides)).toEqual(kept);
  });

  it('orders by priority, then label, and caps hook modes without messages.modify', () => {
    const hooks = [
      { id: 'b', command: 'b', label: 'Beta', mode: 'block' },
      { id: 'a', command: 'a', label: 'Alpha', mode: 'transform' },
      { id: 'z', command: 'z', label: 'Zulu', mode: 'observe', priority: 5 },
    ];
    const record = kit(granted('messages.hooks'), { preSendHooks: hooks.slice(2) });
    record.manifest.contributes.preSendHooks = hooks;
    expect(collectContributions([record]).preSendHooks.map((hook) => [hook.contributionId, hook.mode])).toEqual([
      ['z', 'observe'],
      ['a', 'suggest'],
      ['b', 'suggest'],
    ]);
  });
});

describe('slash names', () => {
  it.each([
    ['searchNotes', 'search-notes'],
    ['Search  the.web_now', 'search-the-web-now'],
    ['--Ünïcode!--', 'ncode'],
    ['!!!', 'extension-command'],
  ])('%s becomes %s', (input, name) => expect(kebabName(input)).toBe(name));

  it('gives a taken name the last part of the extension id, then a counter', () => {
    expect(
      assignSlashNames([
        { extensionId: 'com.example.notes', base: 'search' },
        { extensionId: 'org.other.Web_Kit', base: 'search' },
        { extensionId: 'net.third.web-kit', base: 'Search' },
        { extensionId: 'net.fourth.web-kit', base: 'search' },
      ]),
    ).toEqual(['search', 'search-web-kit', 'search-web-kit-2', 'search-web-kit-3']);
  });

  it('reads usage and the default description from the manifest', () => {
    const record = kit(granted('commands.provide'), {
      commands: [{ id: 'find', command: 'find', name: 'search', label: 'Find', argumentHint: '<words>' }],
    });
    expect(collectContributions([record]).commands[0]).toMatchObject({
      name: 'search',
      usage: '/search <words>',
      description: 'Run Notes.',
    });
  });
});

const hook = (mode: PreSendHook['mode'], contributionId = 'h'): PreSendHook => ({
  id: `com.example.notes:preSendHook:${contributionId}`,
  extensionId: 'com.example.notes',
  extensionName: 'Notes',
  contributionId,
  command: contributionId,
  priority: 0,
  mode,
});

const MESSAGE = { text: 'hi', originalText: 'hi', conversationId: 'c1', workspacePath: null, providerId: 'p', model: 'm' };

describe('pre-send hooks', () => {
  it.each([
    ['suggest', { decision: 'block', message: 'No.' }, 'suggest'],
    ['transform', { decision: 'block', message: 'No.' }, 'suggest'],
    ['block', { decision: 'block', message: 'No.' }, 'block'],
    ['observe', { decision: 'block', message: 'No.' }, null],
    ['transform', { action: 'transform', text: 'Hello.' }, 'replace'],
    ['suggest', 'Consider a greeting.', 'suggest'],
  ] as const)('a %s hook answering %j decides %s', async (mode, answer, decision) => {
    const result = await runPreSendHooks([hook(mode)], MESSAGE, async () => answer, vi.fn());
    expect(result?.decision ?? null).toBe(decision);
  });

  it('goes on past a failing, a slow and an empty hook to the next decision', async () => {
    const recordFailure = vi.fn();
    const answers: Record<string, () => Promise<unknown>> = {
      throws: () => Promise.reject(new Error('boom')),
      slow: () => new Promise(() => undefined),
      empty: async () => ({ decision: 'replace' }),
      last: async () => ({ decision: 'suggest', message: 'Shorter, please.', title: 'Style' }),
    };
    const hooks = ['throws', 'slow', 'empty', 'last'].map((id) => hook('block', id));
    const result = await runPreSendHooks(hooks, MESSAGE, (_id, command) => answers[command]!(), recordFailure, 20);
    expect(result).toMatchObject({ decision: 'suggest', title: 'Style', message: 'Shorter, please.', hookId: 'com.example.notes:preSendHook:last' });
    expect(recordFailure.mock.calls.map(([, message, data]) => [message, data.error])).toEqual([
      ['Extension pre-send hook failed.', 'boom'],
      ['Extension pre-send hook failed.', 'Extension call timed out.'],
    ]);
  });

  it('lets the message go when every hook fails', async () => {
    await expect(runPreSendHooks([hook('block')], MESSAGE, () => Promise.reject(new Error('x')), vi.fn())).resolves.toBeNull();
  });
});

const provider = (contributionId: string, extra: Partial<ContextProvider> = {}): ContextProvider => ({
  id: `com.example.notes:chatContextProvider:${contributionId}`,
  extensionId: 'com.example.notes',
  extensionName: 'Notes',
  contributionId,
  command: contributionId,
  label: contributionId,
  priority: 0,
  mode: 'automatic',
  ...extra,
});

describe('knowledge providers', () => {
  it('share one budget: a slow provider times out and later ones get no time', async () => {
    let clock = 0;
    const recordFailure = vi.fn();
    const invoke = async (_id: string, command: string) => {
      if (command === 'slow') {
        clock += 9_000;
        throw new Error('late');
      }
      return { content: `from ${command}` };
    };
    const results = await runContextProviders(
      [provider('first'), provider('slow'), provider('after')],
      { ...MESSAGE, maxCharacters: 1_000 },
      invoke,
      recordFailure,
      {},
      8_000,
      () => clock,
    );
    expect(results.map((result) => result.content)).toEqual(['from first']);
    expect(recordFailure.mock.calls.map(([, , data]) => [data.contribution, data.error])).toEqual([
      ['slow', 'late'],
      ['after', 'Knowledge source timed out.'],
    ]);
  });

  it('skips a provider needing scopes without any and passes the chosen ones', async () => {
    const invoke = vi.fn(async () => 'ctx');
    const scoped = provider('scoped', {
      scopeSelection: { required: true, allowOnce: true, allowChat: true, allowAgent: true, defaultGrant: 'once' },
    });
    expect(await runContextProviders([scoped], { ...MESSAGE, maxCharacters: 100 }, invoke, vi.fn())).toEqual([]);
    await runContextProviders([scoped], { ...MESSAGE, maxCharacters: 100 }, invoke, vi.fn(), {
      selectedScopes: { [scoped.id]: ['notes'] },
      scopeGrant: 'chat',
    });
    expect(invoke).toHaveBeenCalledWith('com.example.notes', 'scoped', [
      expect.objectContaining({ selectedScopes: ['notes'], scopeGrant: 'chat' }),
    ]);
  });

  it('cuts long content 80 characters before the limit', () => {
    const cut = cutProviderContent('x'.repeat(500), 200);
    expect(cut).toBe(`${'x'.repeat(120)}\n\n[Context shortened.]`);
    expect(cutProviderContent('short', 200)).toBe('short');
  });
});

describe('the assistant behaviour', () => {
  it.each([
    ['  Be brief.  ', 'Be brief.'],
    [{ systemPrompt: ' ', prompt: 'From prompt.' }, 'From prompt.'],
    [{ harnessPrompt: 'Harness.' }, 'Harness.'],
    [{ metadata: {} }, null],
    [42, null],
  ])('reads %j as %j', (answer, prompt) => expect(readHarnessAnswer(answer)).toBe(prompt));

  it('falls back and records "Assistant behavior timed out." after its limit', async () => {
    vi.useFakeTimers();
    try {
      const recordFailure = vi.fn();
      const recordUse = vi.fn();
      const harness = { ...provider('h'), id: 'com.example.notes:agentHarness:h' };
      const rendered = runAgentHarness(harness, {}, () => new Promise(() => undefined), recordFailure, recordUse);
      await vi.advanceTimersByTimeAsync(10_000);
      await expect(rendered).resolves.toBeNull();
      expect(recordFailure).toHaveBeenCalledWith('com.example.notes', 'Extension assistant behavior failed.', expect.objectContaining({ error: 'Assistant behavior timed out.' }));
      expect(recordUse).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('command results', () => {
  it('refuses the whole answer when one action lacks its permission', () => {
    const answer = { message: 'Done', actions: [{ type: 'setComposerText', text: 'x' }, { type: 'copyText', text: 'secret' }] };
    expect(() => readCommandResult(answer, new Set(['composer.write']))).toThrow('Extension action requires clipboard.write.');
    expect(readCommandResult(answer, new Set(['composer.write', 'clipboard.write']))?.actions).toHaveLength(2);
  });

  it.each([
    ['dialog', 'ui.dialog'],
    ['drawer', 'ui.drawer'],
    ['popup', 'ui.popup'],
    ['fullView', 'ui.fullView'],
    [undefined, 'ui.drawer'],
  ] as const)('holds an openUi of kind %s to %s', (kind, permission) => {
    const answer = { actions: [{ type: 'openUi', ...(kind ? { kind } : {}), request: { id: 'notes', title: 'Notes' } }] };
    expect(() => readCommandResult(answer, new Set(['ui.dialog', 'ui.drawer', 'ui.popup', 'ui.fullView'].filter((p) => p !== permission) as never))).toThrow(
      `Extension action requires ${permission}.`,
    );
    expect(readCommandResult(answer, new Set([permission]))?.actions).toEqual([
      { type: 'openUi', kind: kind ?? 'drawer', request: { id: 'notes', title: 'Notes' } },
    ]);
  });

  it('skips an openUi without id or title', () => {
    const answer = { message: 'Hi', actions: [{ type: 'openUi', kind: 'dialog', request: { id: 'x', title: ' ' } }, { type: 'openUi', request: { title: 'T' } }] };
    expect(readCommandResult(answer, new Set())).toEqual({ message: 'Hi', actions: [] });
  });

  it('opens the surface of an openUi in the window, stamped with the answering extension', async () => {
    const record = recordWith({ 'ui.popup': 'granted' });
    const result = readCommandResult(
      { actions: [{ type: 'openUi', kind: 'popup', request: { id: 'card', title: 'Card', body: 'Body text', extensionId: 'com.other' } }] },
      new Set(['ui.popup']),
    );
    const services = {
      composerText: () => '',
      setComposerText: vi.fn(),
      sendMessage: vi.fn(),
      notify: vi.fn(),
      copyText: vi.fn(),
      openUi: (kind: string, request: Record<string, unknown>) => void windowSurfaceServices.open(kind, record, request),
    };
    await runCommandActions(result!.actions, { id: record.id, name: record.manifest.name }, services);
    const open = useSurfaceStore.getState().slots.overlay;
    expect(open?.kind).toBe('popup');
    expect(open?.request).toMatchObject({ id: 'card', title: 'Card', body: 'Body text', extensionId: 'com.example.notes', extensionName: 'Notes' });
    open?.settle({ dismissed: true });
    expect(useSurfaceStore.getState().slots.overlay).toBeNull();
  });

  it('ignores empty answers and takes a text as the message', () => {
    expect(readCommandResult(undefined, new Set())).toBeNull();
    expect(readCommandResult({ metadata: {} }, new Set())).toBeNull();
    expect(readCommandResult('Hello.', new Set())).toEqual({ message: 'Hello.', actions: [] });
  });
});

describe('extension themes', () => {
  it('turn tokens into the palette of each mode', () => {
    const theme = themeOfContribution({
      id: 'extension:x:ember',
      contributionId: 'ember',
      extensionId: 'x',
      extensionName: 'Kit',
      name: 'Ember',
      tokens: { 'color.background': { dark: '#000', light: '#fff' }, 'radius.card': '4px', 'font.sans': 'Inter' },
      variables: {},
      assets: {},
      settingBindings: [],
    });
    expect(theme).toEqual({
      id: 'extension:x:ember',
      name: 'Ember (Kit)',
      fontFamily: 'Inter',
      palettes: { dark: { background: '#000', 'radius-card': '4px' }, light: { background: '#fff', 'radius-card': '4px' } },
    });
  });
});

describe('extension rules in the rule store', () => {
  const RULE = { id: 'no-rm', name: 'No rm', event: 'pre_tool_use', action: { type: 'block_tool', message: 'Not here.' } };
  const own = (record: ReturnType<typeof recordWith>) => ({
    id: `extension:${record.id}:old`,
    name: 'Old',
    enabled: true,
    scope: 'plugin' as const,
    workspacePath: null,
    event: 'session_start' as const,
    action: { type: 'add_guidance' as const, guidance: 'x' },
    createdAt: 'then',
    updatedAt: 'then',
    source: { kind: 'plugin' as const, label: 'Notes', pluginId: record.id },
  });
  const personal = { ...own(recordWith({})), id: 'mine', scope: 'personal' as const, source: undefined };

  it('replaces an active extension’s rules, drops a disabled one’s and keeps the rest', () => {
    const record = kit(granted('rules.provide'), { rules: [RULE] });
    const gone = { ...own(record), id: 'extension:org.gone:r', source: { kind: 'plugin' as const, label: 'Gone', pluginId: 'org.gone' } };
    const stored = [personal, own(record), gone];
    const synced = syncedRules(stored, [record], 'now');
    expect(synced.map((rule) => rule.id)).toEqual(['mine', 'extension:org.gone:r', 'extension:com.example.notes:no-rm']);
    expect(synced[2]).toMatchObject({ scope: 'plugin', enabled: true, source: { kind: 'plugin', pluginName: 'Notes', pluginId: 'com.example.notes' } });
    expect(syncedRules(synced, [{ ...record, enabled: false }], 'later').map((rule) => rule.id)).toEqual(['mine', 'extension:org.gone:r']);
    expect(syncedRules(synced, [record], 'later')).toEqual(synced);
  });
});

describe('extension playbooks in the playbook store', () => {
  const PLAYBOOK = { id: 'triage', name: 'Triage', description: 'Sort the inbox.', scope: 'workspace', workspacePath: '/w' };

  it('writes an active extension’s playbooks and deletes the ones no longer offered', () => {
    const record = kit(granted('playbooks.provide'), { playbooks: [PLAYBOOK] });
    const stored = ['extension:com.example.notes:triage', 'extension:com.example.notes:old', 'user-playbook'];
    expect(playbookPlan([record], stored)).toEqual({
      upserts: [
        expect.objectContaining({ id: 'extension:com.example.notes:triage', name: 'Triage', scopeType: 'workspace', workspacePath: '/w' }),
      ],
      deletes: ['extension:com.example.notes:old'],
    });
    expect(playbookPlan([{ ...record, enabled: false }], stored)).toEqual({
      upserts: [],
      deletes: ['extension:com.example.notes:triage', 'extension:com.example.notes:old'],
    });
  });
});

describe('visibility expressions', () => {
  const facts = {
    chatActive: true,
    chatHasMessages: false,
    messageRole: 'assistant' as const,
    composerCanEdit: true,
    composerHasText: true,
    composerFocused: false,
    composerHasSelection: false,
    workspaceOpen: false,
    view: 'chat',
  };
  it.each([
    [undefined, true],
    ['', true],
    ['never', false],
    ['chat.empty', true],
    ['workspace.open || composer.hasText', true],
    ['workspace.open && composer.hasText', false],
    ['!!chat.active && !workspace.open', true],
    ['message.role == assistant', true],
    ['message.role != "assistant"', false],
    ["view == 'chat' && composer.state == hasText", true],
    ['unknown.fact', false],
    ['!unknown.fact', true],
  ])('%j is %s', (expression, shown) => expect(whenHolds(expression, facts)).toBe(shown));
});
