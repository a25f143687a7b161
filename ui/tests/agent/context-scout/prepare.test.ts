// The preflight of one prompt: the scan through the backend bridge, the read-only run on the real
// agent loop with a scripted provider, and the model input built from both.
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  prepareContextScoutPrompt,
  type PrepareContextScoutRequest,
} from '../../../src/agent/context-scout/prepare';
import {
  appContextScoutBackend,
  type ContextScoutHit,
} from '../../../src/agent/context-scout/scan-records';
import type { ContextScoutDepth } from '../../../src/data/settings-values';
import type { AgentLoopRequest } from '../../../src/agent/loop/request';
import { useChatBackend } from '../../support/chat-db';
import { hangAfter, ScriptedAdapter, text, done, type ScriptedResponse } from '../../support/scripted-adapter';
import { sessionTurnDeps, testProvider } from '../../support/session-turn-deps';

const backend = useChatBackend();
const provider = testProvider('p1');
const TASK = 'fix the parser crash';

const hit = (relativePath: string, extra: Partial<ContextScoutHit> = {}) => ({
  path: `/ws/${relativePath}`,
  relativePath,
  reason: 'matches "parser"',
  score: 5,
  lineCount: 40,
  language: 'typescript',
  excerpt: `EXCERPT of ${relativePath}`,
  codeMap: [
    {
      type: 'function',
      name: 'parse',
      startLine: 1,
      endLine: 9,
      children: [{ type: 'function', name: 'inner', startLine: 2, endLine: 3, children: [] }],
    },
  ],
  codeMapText: `function parse() in ${relativePath}`,
  ...extra,
});

const scanOf = (hits: ReturnType<typeof hit>[]) => ({
  workspacePath: '/ws',
  filesChecked: 30,
  filesSelected: hits.length,
  symbolsFound: 2 * hits.length,
  enabledLanguages: ['typescript'],
  hits,
  projectMap: ['src/', 'src/parser.ts'],
});

/** The bridge answers scans (seeded ones with the seed hits) and collects. */
function serveScans(collected: ReturnType<typeof hit>[] = []) {
  const scans: Record<string, unknown>[] = [];
  const collects: Record<string, unknown>[] = [];
  backend.commands.set('context_scout_scan', (args) => {
    const input = args.input as Record<string, unknown>;
    scans.push(input);
    return input.seedOnly
      ? scanOf([hit('src/parser.ts'), hit('src/util.ts')])
      : scanOf([hit('src/full-scan.ts')]);
  });
  backend.commands.set('context_scout_collect_files', (args) => {
    const input = args.input as { paths: string[] };
    collects.push(input);
    return collected.filter((entry) => input.paths.includes(entry.relativePath));
  });
  return { scans, collects };
}

function prepare(
  responses: ScriptedResponse[],
  extra: Partial<PrepareContextScoutRequest> = {},
  depth: ContextScoutDepth = 'balanced',
) {
  const adapter = new ScriptedAdapter(responses);
  const deps = sessionTurnDeps({ p1: adapter });
  const loopRequests: AgentLoopRequest[] = [];
  const runLoop = deps.runLoop;
  deps.runLoop = (request) => {
    loopRequests.push(request);
    return runLoop(request);
  };
  const logged: string[] = [];
  const run = prepareContextScoutPrompt(
    {
      prompt: TASK,
      workspacePath: '/ws',
      settings: { intent: 'fix', depth, languages: ['typescript'] },
      model: { providerConfig: provider, model: 'scout-model' },
      directoryAccess: [],
      ...extra,
    },
    {
      ...deps,
      backend: appContextScoutBackend,
      log: (_level, _target, _event, message) => logged.push(message),
    },
  );
  return { run, adapter, deps, logged, loopRequests };
}

const fencedAnswer = (brief: unknown): ScriptedResponse => [
  text(`Here is the brief:\n\`\`\`json\n${JSON.stringify(brief)}\n\`\`\``),
  done(),
];

afterEach(() => {
  vi.useRealTimers();
});

describe('the Zividuz Eduze preflight', () => {
  it('replaces the model input with the brief, the suggested files and the scan', async () => {
    const { scans, collects } = serveScans([hit('src/lexer.ts', { score: 2 })]);
    const { run, adapter, deps, loopRequests } = prepare([
      fencedAnswer({
        refinedPrompt: 'Fix the token boundary in the lexer.',
        findings: ['Tokens split early'],
        risks: ['Unicode input'],
        suggestions: [
          { path: '/ws/src/lexer.ts', reason: 'holds the tokenizer', confidence: 4, includeAs: 'codemap' },
        ],
      }),
    ]);
    const prepared = await run;

    expect(scans).toEqual([
      { workspacePath: '/ws', task: TASK, maxResults: 8, enabledLanguages: ['typescript'], seedOnly: true },
    ]);
    expect(collects).toEqual([
      { workspacePath: '/ws', paths: ['src/lexer.ts'], enabledLanguages: ['typescript'] },
    ]);
    const preflight = adapter.requests[0]!;
    const preflightPrompt = String(preflight.messages[0]!.content);
    expect(preflightPrompt).toContain(`User task:\n${TASK}`);
    expect(preflightPrompt).toContain(
      'Native scan candidates:\n1. src/parser.ts (typescript) - matches "parser"\nfunction parse() in src/parser.ts',
    );
    expect(preflight.systemPrompt).toContain('You are running an internal read-only preflight investigation.');
    expect(loopRequests[0]).toMatchObject({
      initialLoadedToolNames: ['glob', 'grep', 'read_file'],
      allowShellAccess: false,
      allowFileEdits: false,
      allowWebAccess: false,
      allowWebSearch: false,
      allowSubagents: false,
      modelRequestTask: 'context_scout',
    });
    const ask = (name: string) => loopRequests[0]!.requestPermission({ id: 'c', name, input: {} });
    expect(await Promise.all(['glob', 'grep', 'read_file', 'search_tools'].map(ask))).toEqual([
      'allow',
      'allow',
      'allow',
      'allow',
    ]);
    expect(await Promise.all(['bash', 'write_file', 'web_fetch'].map(ask))).toEqual([
      'deny',
      'deny',
      'deny',
    ]);
    expect(deps.requests[0]).toMatchObject({ task: 'context_scout', model: 'scout-model' });

    expect(prepared.displayedText).toBe(TASK);
    expect(prepared.metadata).toEqual({
      enabled: true,
      intent: 'fix',
      depth: 'balanced',
      mode: 'agentic',
      filesChecked: 30,
      filesSelected: 3,
      symbolsFound: 6,
      languages: ['typescript'],
      paths: ['src/lexer.ts', 'src/parser.ts', 'src/util.ts'],
      modelScout: { used: true, status: 'used', reason: null, suggestions: 1, toolCalls: 0 },
    });
    const input = prepared.modelInput;
    expect(input.startsWith('Use the following task brief and workspace context.\n')).toBe(true);
    expect(input).toContain('## Task brief\nFix the token boundary in the lexer.\n');
    expect(input).toContain(`## Original request\n${TASK}\n`);
    expect(input).toContain('## Findings and approach\nFindings:\n- Tokens split early\n\nRisks to verify:\n- Unicode input\n');
    expect(input).not.toContain('Open questions:');
    expect(input).toContain(
      '### 1. src/lexer.ts\nReason: holds the tokenizer\nLines: 40\nLanguage: typescript\nCode map:\n```text\nfunction parse() in src/lexer.ts\n```\nExcerpt: not included.',
    );
    expect(input).not.toContain('EXCERPT');
    expect(input).toContain('Suggested starting points: 3\nLanguages enabled: typescript\nSymbols mapped: 6');
    expect(input.endsWith('## Project map\n- src/\n- src/parser.ts')).toBe(true);
    expect(prepared.summary).toBe(
      'Checked 30 files. Picked 3. Mapped 6 symbols. Prepared task brief with 1 file hints.',
    );
  });

  it.each([
    [
      'prose without braces',
      [[text('The lexer splits tokens early.'), done()]] as ScriptedResponse[],
      'Assistant preflight returned an unreadable result, so the native scan was used.',
    ],
    [
      'JSON without a brief or hints',
      [fencedAnswer({ reasoning: 'nothing stood out' })],
      'Assistant preflight did not return a usable task brief or file hints, so the native scan was used.',
    ],
  ])('falls back to a full scan on %s', async (_, responses, reason) => {
    const { scans } = serveScans();
    const prepared = await prepare(responses).run;

    expect(scans.map((scan) => scan.seedOnly)).toEqual([true, undefined]);
    expect(prepared.metadata).toMatchObject({
      mode: 'scan',
      paths: ['src/full-scan.ts'],
      modelScout: { used: false, status: 'failed', reason },
    });
    expect(prepared.modelInput).toContain(
      [
        '## Task brief',
        "Address the user's request with the workspace context below.",
        `User request: ${TASK}`,
        'Mode: fix',
        'Find the likely fault, confirm it against the included context, then make the smallest coherent fix.',
        'Use the suggested starting points as a working map, then inspect only what the task requires.',
        'Suggested starting points:',
        '- src/full-scan.ts: matches "parser"',
      ].join('\n'),
    );
    expect(prepared.summary).toBe('Checked 30 files. Picked 1. Mapped 2 symbols.');
  });

  it('falls back and logs when the run fails', async () => {
    serveScans();
    const logged: string[] = [];
    const failing = await prepareContextScoutPrompt(
      {
        prompt: TASK,
        workspacePath: '/ws',
        settings: { intent: 'plan', depth: 'balanced', languages: ['typescript'] },
        model: { providerConfig: provider, model: 'scout-model' },
        directoryAccess: [],
      },
      {
        ...sessionTurnDeps({}),
        runLoop: async () => {
          throw new Error('HTTP 500');
        },
        backend: appContextScoutBackend,
        log: (_level, _target, _event, message) => logged.push(message),
      },
    );
    expect(failing.metadata.modelScout).toEqual({
      used: false,
      status: 'failed',
      reason: 'Assistant preflight failed, so the native scan was used.',
      suggestions: 0,
      toolCalls: 0,
    });
    expect(logged).toContain('[context-scout] preflight discovery failed; using native scan');
    expect(failing.modelInput).toContain(
      'Use the included context to propose a concrete implementation plan before changing code.',
    );
  });

  it('skips the run without a model and scans in full at once', async () => {
    const { scans } = serveScans();
    const { run, adapter } = prepare([], { model: null });
    const prepared = await run;
    expect(adapter.requests).toHaveLength(0);
    expect(scans.map((scan) => scan.seedOnly)).toEqual([undefined]);
    expect(prepared.metadata.modelScout).toEqual({
      used: false,
      status: 'skipped',
      reason: 'No provider or model was available for assistant preflight.',
      suggestions: 0,
      toolCalls: 0,
    });
  });

  it('stops a run that shows no activity for two minutes and uses the scan', async () => {
    serveScans();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    let started!: () => void;
    const running = new Promise<void>((resolve) => (started = resolve));
    const { run } = prepare([hangAfter([], () => started())]);
    await running;
    vi.advanceTimersByTime(119_999);
    await Promise.resolve();
    vi.advanceTimersByTime(1);
    const prepared = await run;
    expect(prepared.metadata.modelScout).toMatchObject({
      status: 'failed',
      reason: 'Assistant preflight stalled with no activity, so the native scan was used.',
    });
    expect(prepared.metadata.paths).toEqual(['src/full-scan.ts']);
  });

  it('describes at most four files at depth lean even when the brief suggests more', async () => {
    const suggested = ['a', 'b', 'c', 'd', 'e', 'f'].map((name) => `src/${name}.ts`);
    const { scans, collects } = serveScans(suggested.map((path) => hit(path)));
    const prepared = await prepare(
      [
        fencedAnswer({
          refinedPrompt: 'Fix it.',
          suggestions: suggested.map((path) => ({ path, confidence: 5 })),
        }),
      ],
      {},
      'lean',
    ).run;
    expect(scans[0]).toMatchObject({ maxResults: 4 });
    expect(collects[0]).toMatchObject({ paths: suggested.slice(0, 4) });
    expect(prepared.metadata.paths).toEqual(suggested.slice(0, 4));
    expect(prepared.modelInput.match(/^### \d+\. /gm)).toHaveLength(4);
  });

  it('collects each suggested file once, whatever form the brief wrote it in', async () => {
    const collected = ['src/lexer.ts', 'src/token.ts', 'src/parser.ts'].map((path) => hit(path));
    const { collects } = serveScans(collected);
    const prepared = await prepare(
      [
        fencedAnswer({
          refinedPrompt: 'Fix the lexer.',
          suggestions: [
            { path: '/ws/src/lexer.ts', reason: 'holds the tokenizer', confidence: 5 },
            { path: './src/lexer.ts' },
            { path: ' src\\lexer.ts ' },
            { path: '/ws/./src/token.ts' },
            { path: 'src/parser.ts', reason: 'the crash site', confidence: 4 },
          ],
        }),
      ],
      { workspacePath: '/ws//' },
    ).run;
    expect(collects.map((collect) => collect.paths)).toEqual([
      ['src/lexer.ts', 'src/token.ts', 'src/parser.ts'],
    ]);
    expect(prepared.metadata.paths).toEqual([
      'src/lexer.ts',
      'src/parser.ts',
      'src/token.ts',
      'src/util.ts',
    ]);
    expect(prepared.modelInput.match(/^(### \d+\. .*|Reason: .*)$/gm)).toEqual([
      '### 1. src/lexer.ts',
      'Reason: holds the tokenizer',
      '### 2. src/parser.ts',
      'Reason: the crash site',
      '### 3. src/token.ts',
      'Reason: relevant to the task',
      '### 4. src/util.ts',
      'Reason: matches "parser"',
    ]);
  });

  it('says how many symbols were mapped when the picked files have none', async () => {
    serveScans([hit('src/lexer.ts')]);
    const pathOnly = fencedAnswer({
      refinedPrompt: 'Fix the lexer.',
      suggestions: [{ path: 'src/lexer.ts', includeAs: 'path-only' }],
    });
    const withScan = await prepare([pathOnly]).run;
    expect(withScan.metadata).toMatchObject({ filesSelected: 3, symbolsFound: 4 });

    backend.commands.set('context_scout_scan', () => scanOf([]));
    const alone = await prepare([pathOnly]).run;
    expect(alone.metadata).toMatchObject({ filesSelected: 1, symbolsFound: 0 });
    expect(alone.modelInput).toContain('Symbols mapped: 0\n');
    expect(alone.modelInput).toContain(
      '### 1. src/lexer.ts\nReason: relevant to the task\nLines: 40\nLanguage: typescript\nCode map: none.\n',
    );
    expect(alone.summary).toBe(
      'Checked 30 files. Picked 1. Mapped 0 symbols. Prepared task brief with 1 file hints.',
    );
  });

  it('passes the user’s cancellation up', async () => {
    serveScans();
    const controller = new AbortController();
    const { run } = prepare([hangAfter([], () => controller.abort())], { signal: controller.signal });
    await expect(run).rejects.toThrow();
  });
});
