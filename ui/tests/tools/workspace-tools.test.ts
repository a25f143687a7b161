// The workspace tool executors against the fake bridge: what each tool sends to the backend, what
// is refused before anything is sent, checkpoints, live shell output and the shell's folder.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { emptySessionState, type SessionState } from '../../src/data/session-state';
import { KeptReads } from '../../src/data/kept-reads';
import { dispatchToolCall } from '../../src/tools/dispatch';
import { TOOL_OUTPUT_EVENT } from '../../src/tools/backend-tool-call';
import { ToolRegistry } from '../../src/tools/tool-registry';
import type { JsonObject, ToolCall, ToolExecutionContext } from '../../src/tools/types';
import { checkpointBeforeChange } from '../../src/tools/workspace/checkpoint';
import { registerWorkspaceTools } from '../../src/tools/workspace/register';
import { runWorkspaceTool } from '../../src/tools/workspace/run-workspace-tool';
import { cleanShellOutput, splitCwdMarker } from '../../src/tools/workspace/shell-output';
import { stateAfterShellCall } from '../../src/tools/workspace/shell-session-state';
import type { WorkspaceToolDeps } from '../../src/tools/workspace/workspace-deps';
import { settle } from '../support/async';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

const WORKSPACE = '/home/u/repo';

let bridge: FakeBridge;
let sessions: Map<string, SessionState>;
let deps: WorkspaceToolDeps;

beforeEach(() => {
  bridge = installFakeBridge();
  sessions = new Map([['s1', emptySessionState()]]);
  deps = {
    scope: {
      conversationDirectories: async (id) =>
        id === 'c1'
          ? {
              workspacePath: ` ${WORKSPACE} `,
              directoryAccess: [
                { path: '/srv/docs', access: 'read_only' },
                { path: '/home/u/notes', readWrite: true },
              ],
            }
          : null,
      conversationOfSession: async (sessionId) => (sessionId === 's1' ? { id: 'c1' } : null),
      shellFolder: async (sessionId) => sessions.get(sessionId)?.shell.cwd ?? null,
    },
    checkpoint: checkpointBeforeChange,
    storeShellOutcome: async (sessionId, outcome) => {
      const state = sessions.get(sessionId);
      if (state) sessions.set(sessionId, stateAfterShellCall(state, outcome));
    },
    contextSaverEnabled: async () => true,
    sandboxAccess: async () => ({ sshAgent: false, credentials: [] }),
  };
  for (const command of [
    'tool_read_file',
    'tool_write_file',
    'tool_edit_file',
    'tool_glob',
    'tool_grep',
    'tool_shell_job_output',
    'container_read_file',
    'container_write_file',
    'container_grep',
  ]) {
    bridge.commands.set(command, () => ({ success: true, output: `${command} done` }));
  }
  bridge.commands.set('checkpoint_turn_files', () => null);
});
afterEach(() => {
  delete window.__TARN_IPC__;
});

const chat: ToolExecutionContext = { conversationId: 'c1', turnId: 't1', sessionId: 's1' };

function run(name: string, input: JsonObject, context: ToolExecutionContext = chat) {
  return runWorkspaceTool({ id: 'call-1', name, input }, context, deps);
}

/** Aborts a shell call that `command` never answers; the cancel commands that were sent. */
async function cancelsOfAbortedShell(command: string, context: ToolExecutionContext) {
  bridge.commands.set(command, () => new Promise(() => undefined));
  bridge.commands.set('cancel_shell_session', () => null);
  const controller = new AbortController();
  const running = run('shell', { command: 'sleep 60' }, { ...context, signal: controller.signal });
  await settle(20);
  controller.abort();
  await expect(running).rejects.toMatchObject({ name: 'AbortError' });
  return bridge.callsOf('cancel_shell_session');
}

describe('host tools', () => {
  it('sends read_file with the path resolved against the workspace and its root', async () => {
    const result = await run('read_file', { path: 'src/../lib/a.ts', start_line: 3, end_line: 9 });
    expect(result).toEqual({ toolCallId: 'call-1', content: 'tool_read_file done', isError: false });
    expect(bridge.callsOf('tool_read_file')).toEqual([
      { path: `${WORKSPACE}/lib/a.ts`, startLine: 3, endLine: 9, workspaceRoot: WORKSPACE },
    ]);
  });

  it.each([
    ['read_file', { path: '../../../etc/passwd' }, 'Access denied: path is outside the configured directories'],
    ['read_file', { path: '/home/u/repository/x' }, 'Access denied: path is outside the configured directories'],
    ['write_file', { path: '/tmp/x', content: 'x' }, 'Access denied: path is outside the configured directories'],
    ['write_file', { path: '/srv/docs/a.md', content: 'x' }, 'Access denied: directory is read-only'],
    ['edit_file', { path: 'C:\\Windows\\x', old_text: 'a', new_text: 'b' }, 'Access denied: path is outside the configured directories'],
    ['grep', { pattern: 'x', path: '/etc' }, 'Access denied: path is outside the configured directories'],
    ['glob', { pattern: '*', cwd: '/' }, 'Access denied: path is outside the configured directories'],
    ['read_file', { path: 7 }, 'read_file requires path.'],
    ['read_file', {}, 'read_file requires path.'],
    ['write_file', { path: 'a.txt' }, 'write_file requires content.'],
    ['shell', { command: '  ' }, 'shell requires command.'],
    ['grep', { path: 'src' }, 'grep requires pattern.'],
    ['shell_job_kill', {}, 'shell_job_kill requires job_id.'],
    ['pdf_parse', { path: '/etc/report.pdf' }, 'Access denied: path is outside the configured directories'],
    ['pdf_parse', {}, 'pdf_parse requires path.'],
    ['pdf_parse', { path: 'a.pdf', action: 'print' }, 'pdf_parse action must be parse or screenshot.'],
    ['pdf_parse', { path: 'a.pdf', output_format: 'xml' }, 'pdf_parse output_format must be text or json.'],
    ['pdf_parse', { path: 'a.pdf', action: 'screenshot' }, 'pdf_parse requires output_dir when action is screenshot.'],
    ['pdf_parse', { path: 'a.pdf', output_path: '/tmp/a.txt' }, 'Access denied: output_path is outside the configured directories'],
    ['pdf_parse', { path: 'a.pdf', action: 'screenshot', output_dir: '/tmp' }, 'Access denied: output_dir is outside the configured directories'],
    ['pdf_parse', { path: 'a.pdf', output_path: '/srv/docs/a.txt' }, 'Access denied: directory is read-only'],
  ])('%s %j is refused before anything is sent', async (name, input, error) => {
    const sent = bridge.calls.length;
    await expect(run(name, input)).resolves.toEqual({ toolCallId: 'call-1', content: error, isError: true });
    expect(bridge.calls.slice(sent).filter((call) => !call.cmd.startsWith('plugin:'))).toEqual([]);
  });

  it('checkpoints a file before writing it, and writes on when the checkpoint fails', async () => {
    await run('write_file', { path: 'src/new.ts', content: 'export {};\n' });
    expect(bridge.calls.map((call) => call.cmd)).toEqual(['checkpoint_turn_files', 'tool_write_file']);
    expect(bridge.callsOf('checkpoint_turn_files')).toEqual([
      { conversationId: 'c1', turnId: 't1', paths: [`${WORKSPACE}/src/new.ts`], workspaceRoot: WORKSPACE },
    ]);
    expect(bridge.callsOf('tool_write_file')).toEqual([
      { path: `${WORKSPACE}/src/new.ts`, content: 'export {};\n', workspaceRoot: WORKSPACE },
    ]);

    bridge.commands.set('checkpoint_turn_files', () => {
      throw 'disk full';
    });
    const edits = [{ old_text: 'a', new_text: 'b', replace_all: true }];
    const result = await run('edit_file', { path: '/home/u/notes/n.md', edits });
    expect(result?.isError).toBe(false);
    expect(bridge.callsOf('tool_edit_file')).toEqual([
      {
        path: '/home/u/notes/n.md',
        oldText: undefined,
        newText: undefined,
        replaceAll: undefined,
        edits,
        workspaceRoot: '/home/u/notes',
      },
    ]);
  });

  it('takes no checkpoint without a turn', async () => {
    await run('write_file', { path: 'a.txt', content: '' }, { conversationId: 'c1' });
    expect(bridge.callsOf('checkpoint_turn_files')).toEqual([]);
    expect(bridge.callsOf('tool_write_file')).toHaveLength(1);
  });

  it('greps the workspace when no path is given, and globs in the session folder', async () => {
    sessions.set('s1', { ...emptySessionState(), shell: { cwd: `${WORKSPACE}/src` } });
    await run('grep', { pattern: 'main', include_glob: '*.ts', case_insensitive: true });
    await run('glob', { pattern: '**/*.ts' });
    expect(bridge.callsOf('tool_grep')).toEqual([
      { pattern: 'main', path: WORKSPACE, includeGlob: '*.ts', caseInsensitive: true, workspaceRoot: WORKSPACE },
    ]);
    expect(bridge.callsOf('tool_glob')).toEqual([
      { pattern: '**/*.ts', cwd: `${WORKSPACE}/src`, workspaceRoot: WORKSPACE },
    ]);
  });

  it('greps an additional directory with that directory as its root', async () => {
    await run('grep', { pattern: 'x', path: '/srv/docs/guides' });
    expect(bridge.callsOf('tool_grep')[0]).toMatchObject({
      path: '/srv/docs/guides',
      workspaceRoot: '/srv/docs',
    });
  });

  it("keeps to the conversation's stored directories whatever the caller passes", async () => {
    const widened: ToolExecutionContext = {
      ...chat,
      workspacePath: '/',
      directoryAccess: [{ path: '/etc', access: 'read_write' }],
    };
    await expect(run('read_file', { path: '/etc/passwd' }, widened)).resolves.toMatchObject({
      content: 'Access denied: path is outside the configured directories',
    });
    expect(bridge.callsOf('tool_read_file')).toEqual([]);
  });

  it('needs a workspace, except for the job tools', async () => {
    const none: ToolExecutionContext = {};
    await expect(run('read_file', { path: '/x' }, none)).resolves.toEqual({
      toolCallId: 'call-1',
      content: 'This tool requires an attached workspace.',
      isError: true,
    });
    await expect(run('shell_job_output', { job_id: 'j1' }, none)).resolves.toMatchObject({
      content: 'tool_shell_job_output done',
    });
    expect(bridge.callsOf('tool_shell_job_output')).toEqual([{ jobId: 'j1' }]);
  });

  it("finds the session's conversation when no conversation is given", async () => {
    await run('read_file', { path: 'a' }, { sessionId: 's1', workspacePath: '/elsewhere' });
    expect(bridge.callsOf('tool_read_file')).toEqual([
      { path: `${WORKSPACE}/a`, startLine: undefined, endLine: undefined, workspaceRoot: WORKSPACE },
    ]);
  });

  it('uses the caller workspace when the conversation is unknown', async () => {
    const caller: ToolExecutionContext = {
      conversationId: 'gone',
      workspacePath: '/w',
      directoryAccess: [{ path: '/x', access: 'read_only' }],
    };
    await run('read_file', { path: '/x/y' }, caller);
    expect(bridge.callsOf('tool_read_file')).toEqual([
      { path: '/x/y', startLine: undefined, endLine: undefined, workspaceRoot: '/x' },
    ]);
  });

  it('turns a backend refusal into its text and a thrown error into an error result', async () => {
    bridge.commands.set('tool_read_file', () => ({ success: false, output: 'File not found: a' }));
    await expect(run('read_file', { path: 'a' })).resolves.toMatchObject({
      content: 'File not found: a',
      isError: true,
    });
    bridge.commands.set('tool_read_file', () => {
      throw 'invalid args `startLine` for command `tool_read_file`';
    });
    await expect(run('read_file', { path: 'a' })).resolves.toMatchObject({
      content: 'Tool execution error: invalid args `startLine` for command `tool_read_file`',
      isError: true,
    });
  });

  it('answers nothing for a tool that is not a workspace tool', async () => {
    await expect(run('web_fetch', { url: 'x' })).resolves.toBeUndefined();
  });
});

describe('shell', () => {
  function shellAnswering(output: string, metadata?: JsonObject) {
    bridge.commands.set('tool_shell', () => ({ success: true, output, metadata }));
  }

  it('sends the session, folder, roots and settings, and keeps the reported folder', async () => {
    shellAnswering('ok\n__VESKTARN_CWD__=/home/u/repo/src\n', {
      changed_files: ['src/a.ts', '', 3],
      context_saver: {
        optimized: true,
        optimized_commands: 1,
        estimated_input_tokens: 900,
        estimated_output_tokens: 100,
        estimated_saved_tokens: 800,
        avg_savings_pct: 88.9,
        other: 'x',
      },
    });
    const result = await run(
      'shell',
      { command: 'cd src && echo ok', timeout_ms: 5000, run_in_background: true },
      { ...chat, trackFileChanges: true },
    );
    const [args] = bridge.callsOf('tool_shell');
    expect(args).toMatchObject({
      command: 'cd src && echo ok',
      cwd: WORKSPACE,
      sessionId: 's1',
      timeoutMs: 5000,
      ephemeralSession: false,
      contextSaverEnabled: true,
      workspaceRoot: WORKSPACE,
      accessRoots: [
        { path: WORKSPACE, read_write: true },
        { path: '/srv/docs', read_write: false },
        { path: '/home/u/notes', read_write: true },
      ],
      trackFileChanges: true,
      runInBackground: true,
    });
    expect(args?.outputEventId).toMatch(/^shell-call-1-[0-9a-f-]{36}$/);
    expect(result).toEqual({
      toolCallId: 'call-1',
      content: 'ok',
      isError: false,
      metadata: {
        shellCwd: '/home/u/repo/src',
        changedFiles: ['src/a.ts'],
        contextSaver: {
          optimized: true,
          optimized_commands: 1,
          estimated_input_tokens: 900,
          estimated_output_tokens: 100,
          estimated_saved_tokens: 800,
          avg_savings_pct: 88.9,
        },
      },
    });
    expect(sessions.get('s1')?.shell.cwd).toBe('/home/u/repo/src');
    expect(sessions.get('s1')?.contextSaver).toEqual({
      optimizedCommands: 1,
      estimatedInputTokens: 900,
      estimatedOutputTokens: 100,
      estimatedSavedTokens: 800,
    });

    shellAnswering('\n__VESKTARN_CWD__=/home/u/repo/src/lib\n');
    await run('shell', { command: 'ls', cwd: 'lib' });
    expect(bridge.callsOf('tool_shell')[1]).toMatchObject({ cwd: `${WORKSPACE}/src/lib` });
    expect(bridge.callsOf('tool_shell')[1]).not.toHaveProperty('trackFileChanges');
  });

  it.each([
    { name: 'the same folder', output: 'x\n__VESKTARN_CWD__=/home/u/repo\n', saver: false, writes: 0 },
    { name: 'no folder', output: 'x', saver: false, writes: 0 },
    { name: 'a new folder', output: 'x\n__VESKTARN_CWD__=/home/u/repo/src\n', saver: false, writes: 1 },
    { name: 'savings', output: 'x\n__VESKTARN_CWD__=/home/u/repo\n', saver: true, writes: 1 },
  ])('writes the session after a shell call with $name only when it changes', async (row) => {
    sessions.set('s1', { ...emptySessionState(), shell: { cwd: '/home/u/repo' } });
    const writes: string[] = [];
    const store = deps.storeShellOutcome;
    deps.storeShellOutcome = async (sessionId, outcome) => {
      writes.push(sessionId);
      await store(sessionId, outcome);
    };
    shellAnswering(
      row.output,
      row.saver ? { context_saver: { optimized_commands: 1, estimated_saved_tokens: 5 } } : undefined,
    );
    await run('shell', { command: 'true' });
    expect(writes).toHaveLength(row.writes);
    expect(sessions.get('s1')?.shell.cwd).toBe(
      row.output.includes('/src') ? '/home/u/repo/src' : '/home/u/repo',
    );
  });

  it("reads a turn's scope once and keeps the folder a shell call moved to", async () => {
    const asked: string[] = [];
    const scope = deps.scope;
    deps.scope = {
      conversationDirectories: (id) => (asked.push('directories'), scope.conversationDirectories(id)),
      conversationOfSession: (id) => (asked.push('conversation'), scope.conversationOfSession(id)),
      shellFolder: (id) => (asked.push('folder'), scope.shellFolder(id)),
    };
    // The stored session lags behind: the next call goes by the folder the shell reported.
    deps.storeShellOutcome = () => new Promise(() => undefined);
    deps.contextSaverEnabled = async () => (asked.push('setting'), false);
    const turn = { ...chat, reads: new KeptReads() };
    shellAnswering('x\n__VESKTARN_CWD__=/home/u/repo/src\n');
    await run('shell', { command: 'cd src' }, turn);
    shellAnswering('x');
    await run('shell', { command: 'ls' }, turn);
    await run('read_file', { path: 'a.ts' }, turn);
    expect(bridge.callsOf('tool_shell').map((args) => args.cwd)).toEqual([
      WORKSPACE,
      `${WORKSPACE}/src`,
    ]);
    expect(asked).toEqual(['directories', 'folder', 'setting']);
  });

  it.each([
    { name: 'the setting is off', sshAgent: false, requesterId: undefined, keyAgent: false, credentials: [] },
    { name: 'the setting is on', sshAgent: true, requesterId: undefined, keyAgent: true, credentials: ['.netrc'] },
    {
      name: 'the turn answers a chat sender',
      sshAgent: true,
      requesterId: 'telegram:7',
      keyAgent: false,
      credentials: [],
    },
  ])('asks for the SSH agent and granted credentials only when $name allows it', async (row) => {
    deps.sandboxAccess = async () => ({ sshAgent: row.sshAgent, credentials: row.sshAgent ? ['.netrc'] : [] });
    shellAnswering('x');
    await run('shell', { command: 'ssh-add -l' }, { ...chat, requesterId: row.requesterId });
    expect(bridge.callsOf('tool_shell')[0]).toMatchObject({ keyAgent: row.keyAgent, credentials: row.credentials });
  });

  it('resolves a relative folder against the workspace when the last folder is outside', async () => {
    sessions.set('s1', { ...emptySessionState(), shell: { cwd: '/tmp' } });
    shellAnswering('x');
    await run('shell', { command: 'ls', cwd: 'src' });
    await run('shell', { command: 'ls', cwd: '/elsewhere/../opt' });
    expect(bridge.callsOf('tool_shell').map((args) => args.cwd)).toEqual([`${WORKSPACE}/src`, '/opt']);
  });

  it('uses a one-off session without a chat session', async () => {
    shellAnswering('done');
    await run('shell', { command: 'true' }, { workspacePath: '/w' });
    const [args] = bridge.callsOf('tool_shell');
    expect(args?.sessionId).toMatch(/^adhoc-shell-call-1-[0-9a-f-]{36}$/);
    expect(args?.ephemeralSession).toBe(true);
  });

  it('shows each streamed view of the output, cleaned, as a tool_output event', async () => {
    let finish: (value: unknown) => void = () => undefined;
    bridge.commands.set('tool_shell', () => new Promise((resolve) => (finish = resolve)));
    const events: JsonObject[] = [];
    const running = run('shell', { command: 'npm test' }, { ...chat, onEvent: (e) => events.push(e) });
    await settle(20);
    const outputEventId = bridge.callsOf('tool_shell')[0]?.outputEventId;
    bridge.emit(TOOL_OUTPUT_EVENT, { id: outputEventId, output: '\x1b[32mPASS\x1b[0m a.test  \r\n' });
    bridge.emit(TOOL_OUTPUT_EVENT, { id: 'shell-other', output: 'not ours' });
    bridge.emit(TOOL_OUTPUT_EVENT, {
      id: outputEventId,
      output: '\x1b[32mPASS\x1b[0m a.test  \r\nTests: 1 passed\r\n',
    });
    finish({ success: false, output: 'PASS a.test\nTests: 1 passed\n__VESKTARN_CWD__=/home/u/repo\n' });
    await expect(running).resolves.toMatchObject({ content: 'PASS a.test\nTests: 1 passed', isError: true });
    expect(events).toEqual([
      { type: 'tool_output', toolCallId: 'call-1', output: 'PASS a.test' },
      { type: 'tool_output', toolCallId: 'call-1', output: 'PASS a.test\nTests: 1 passed' },
    ]);
    bridge.emit(TOOL_OUTPUT_EVENT, { id: outputEventId, output: 'after the end' });
    expect(events).toHaveLength(2);
  });

  it('cancels the session when the turn stops', async () => {
    expect(await cancelsOfAbortedShell('tool_shell', chat)).toEqual([{ sessionId: 's1' }]);
  });
});

describe('shell output', () => {
  it.each([
    ['\x1b[31m\x1b[0m\x1b]0;title\x07\x1b7\x1b[?25l\r\n', '(no output)'],
    ['', '(no output)'],
    ['a\r\nb\r\n', 'a\nb'],
    ['\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\', 'link'],
    ['\x9b1mbold\x9b0m', 'bold'],
    ['x\x00\x07\x08y\x7f\x85z', 'xyz'],
    ['col1\tcol2 \t\nnext', 'col1\tcol2\nnext'],
    ['a\n\n\n\n\nb', 'a\n\nb'],
    ['  \n  lead\n', 'lead'],
    ['\x1bMup\x1b=', 'up'],
  ])('cleans %j to %j', (raw, cleaned) => {
    expect(cleanShellOutput(raw)).toBe(cleaned);
  });

  it('takes the last folder marker line out', () => {
    expect(splitCwdMarker('a\r\n__VESKTARN_CWD__=/old\nb\n__VESKTARN_CWD__= /new dir \n')).toEqual({
      output: 'a\n__VESKTARN_CWD__=/old\nb\n',
      cwd: '/new dir',
    });
    expect(splitCwdMarker('plain')).toEqual({ output: 'plain', cwd: null });
  });
});

describe('container tools', () => {
  const agent: ToolExecutionContext = { ...chat, containerBotId: 'bot-7' };

  it('reaches container_read_file with the container path from either form', async () => {
    await run('read_file', { path: '/workspace/src/a.ts' }, agent);
    await run('read_file', { path: `${WORKSPACE}/src/a.ts`, start_line: 2 }, agent);
    await run('read_file', { path: 'src/a.ts' }, agent);
    expect(bridge.callsOf('container_read_file')).toEqual([
      { botId: 'bot-7', path: '/workspace/src/a.ts', startLine: undefined, endLine: undefined },
      { botId: 'bot-7', path: '/workspace/src/a.ts', startLine: 2, endLine: undefined },
      { botId: 'bot-7', path: '/workspace/src/a.ts', startLine: undefined, endLine: undefined },
    ]);
    expect(bridge.callsOf('tool_read_file')).toEqual([]);
  });

  it('sends container paths for a workspace that itself lies below /workspace', async () => {
    deps.scope = {
      ...deps.scope,
      conversationDirectories: async () => ({ workspacePath: '/workspace/repo', directoryAccess: [] }),
    };
    sessions.set('s1', { ...emptySessionState(), shell: { cwd: '/workspace/src' } });
    bridge.commands.set('container_exec', () => ({ success: true, output: 'ok' }));
    await run('read_file', { path: 'src/a.ts' }, agent);
    await run('read_file', { path: '/workspace/src/a.ts' }, agent);
    await run('read_file', { path: '/workspace/repo/src/a.ts' }, agent);
    await run('grep', { pattern: 'x' }, agent);
    await run('shell', { command: 'ls', cwd: 'lib' }, agent);
    expect(bridge.callsOf('container_read_file').map((call) => call.path)).toEqual([
      '/workspace/src/a.ts',
      '/workspace/src/a.ts',
      '/workspace/repo/src/a.ts',
    ]);
    expect(bridge.callsOf('container_grep')[0]).toMatchObject({ path: '/workspace' });
    expect(bridge.callsOf('container_exec')[0]).toMatchObject({ cwd: '/workspace/src/lib' });
  });

  it('checks writes on the host form and checkpoints the host path', async () => {
    await run('write_file', { path: '/mounts/notes/n.md', content: 'hi' }, agent);
    expect(bridge.callsOf('checkpoint_turn_files')).toEqual([
      { conversationId: 'c1', turnId: 't1', paths: ['/home/u/notes/n.md'], workspaceRoot: '/home/u/notes' },
    ]);
    expect(bridge.callsOf('container_write_file')).toEqual([
      { botId: 'bot-7', path: '/mounts/notes/n.md', content: 'hi' },
    ]);
    await expect(run('write_file', { path: '/mounts/docs/a', content: 'x' }, agent)).resolves.toMatchObject({
      content: 'Access denied: directory is read-only',
    });
    await expect(run('read_file', { path: '/etc/shadow' }, agent)).resolves.toMatchObject({
      content: 'Access denied: path is outside the configured directories',
    });
  });

  it('greps in the container and globs on the host', async () => {
    await run('grep', { pattern: 'x', path: 'src', include_glob: '  ' }, agent);
    await run('glob', { pattern: '*.md', cwd: '/mounts/docs' }, agent);
    expect(bridge.callsOf('container_grep')).toEqual([
      {
        botId: 'bot-7',
        pattern: 'x',
        path: '/workspace/src',
        includeGlob: undefined,
        caseInsensitive: undefined,
        timeoutMs: 15000,
      },
    ]);
    expect(bridge.callsOf('tool_glob')).toEqual([
      { pattern: '*.md', cwd: '/srv/docs', workspaceRoot: '/srv/docs' },
    ]);
  });

  it('runs shell through container_exec from the container folder the shell reported', async () => {
    sessions.set('s1', { ...emptySessionState(), shell: { cwd: '/workspace/src' } });
    bridge.commands.set('container_exec', () => ({
      success: true,
      output: 'ok\n__VESKTARN_CWD__=/workspace/src/lib\n',
      metadata: { context_saver: { optimized_commands: 4 } },
    }));
    const result = await run('shell', { command: 'pwd', cwd: 'lib' }, agent);
    expect(bridge.callsOf('container_exec')[0]).toMatchObject({
      botId: 'bot-7',
      command: 'pwd',
      cwd: '/workspace/src/lib',
      sessionId: 's1',
      ephemeralSession: false,
    });
    expect(result).toMatchObject({ content: 'ok', metadata: { shellCwd: '/workspace/src/lib' } });
    expect(sessions.get('s1')?.shell.cwd).toBe('/workspace/src/lib');
    expect(sessions.get('s1')?.contextSaver.optimizedCommands).toBe(0);
  });

  it('cancels with the agent id, and words backend failures as container errors', async () => {
    expect(await cancelsOfAbortedShell('container_exec', agent)).toEqual([
      { sessionId: 's1', botId: 'bot-7' },
    ]);

    bridge.commands.delete('container_exec');
    await expect(run('shell', { command: 'ls' }, agent)).resolves.toEqual({
      toolCallId: 'call-1',
      content: 'Container tool error: Command container_exec not found',
      isError: true,
    });
  });

  it.each([
    ['shell', { command: 'ls', cwd: '/etc' }],
    ['grep', { pattern: 'x', path: '/etc' }],
    ['read_file', { path: '/mounts/other/a' }],
    ['glob', { pattern: '*', cwd: '/workspace/../etc' }],
  ])('refuses %s %j outside the directories before anything is sent', async (name, input) => {
    const sent = bridge.calls.length;
    await expect(run(name, input, agent)).resolves.toEqual({
      toolCallId: 'call-1',
      content: 'Access denied: path is outside the configured directories',
      isError: true,
    });
    expect(bridge.calls.slice(sent).filter((call) => !call.cmd.startsWith('plugin:'))).toEqual([]);
  });

  it('runs the job tools on the host', async () => {
    await run('shell_job_output', { job_id: 'j' }, agent);
    expect(bridge.callsOf('tool_shell_job_output')).toEqual([{ jobId: 'j' }]);
  });
});

describe('registration', () => {
  it('registers the nine tools with their host commands; pdf_parse needs tool_pdf_parse', async () => {
    const registry = new ToolRegistry();
    const remove = registerWorkspaceTools(registry, deps);
    const names = ['read_file', 'write_file', 'edit_file', 'shell', 'shell_job_output', 'shell_job_kill', 'glob', 'grep'];
    const backend = new Set(names.map((name) => `tool_${name}`));
    const has = (command: string) => backend.has(command);
    for (const name of names) expect(registry.isInstalled(name, has)).toBe(true);
    expect(registry.isInstalled('pdf_parse', has)).toBe(false);
    expect(registry.isInstalled('pdf_parse', (command) => command === 'tool_pdf_parse')).toBe(true);

    const call: ToolCall = { id: 'call-1', name: 'read_file', input: { path: 'README.md' } };
    await expect(dispatchToolCall(call, chat, { registry })).resolves.toMatchObject({
      content: 'tool_read_file done',
    });
    remove();
    expect(registry.get('read_file')).toBeUndefined();
  });
});
