import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { isMissingCommand } from '../../src/lib/optional-command';
import { BackendCommandProbe } from '../../src/tools/backend-commands';
import { invokeAbortable, resultFromBackend, TOOL_OUTPUT_EVENT } from '../../src/tools/backend-tool-call';
import { settle } from '../support/async';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => {
  delete window.__TARN_IPC__;
});

describe('the backend command probe', () => {
  it.each([
    { answer: () => ({ ok: true }), available: true },
    {
      answer: () => {
        throw 'invalid args `path` for command `tool_read_file`: missing field `path`';
      },
      available: true,
    },
    { answer: null, available: false },
  ])('answer $answer → available $available, and the command never runs', async ({ answer, available }) => {
    if (answer) bridge.commands.set('tool_read_file', answer);
    const probe = new BackendCommandProbe();
    await expect(probe.isAvailable('tool_read_file')).resolves.toBe(available);
    await expect(probe.isAvailable('tool_read_file')).resolves.toBe(available);
    expect(bridge.callsOf('tool_read_file')).toEqual([]);
    expect(bridge.callsOf('app_list_commands')).toEqual([{}]);
  });

  it('does not run a command that takes only optional arguments', async () => {
    const probe = new BackendCommandProbe();
    await expect(probe.isAvailable('app_db_prepare')).resolves.toBe(true);
    expect(bridge.callsOf('app_db_prepare')).toEqual([]);
  });

  it('answers the subset of commands the backend has', async () => {
    bridge.commands.set('tool_glob', () => null);
    const probe = new BackendCommandProbe();
    await expect(probe.availableAmong(['tool_glob', 'tool_grep', 'tool_glob'])).resolves.toEqual(
      new Set(['tool_glob']),
    );
    expect(bridge.calls.map((call) => call.cmd)).toEqual(['app_list_commands']);
  });

  it('counts no command as present while the list cannot be had, and asks again later', async () => {
    bridge.commands.set('tool_glob', () => null);
    bridge.commands.set('app_list_commands', () => {
      throw 'Command app_list_commands not found';
    });
    const probe = new BackendCommandProbe();
    await expect(probe.availableAmong(['tool_glob'])).resolves.toEqual(new Set());
    bridge.commands.set('app_list_commands', () => ['tool_glob']);
    await expect(probe.availableAmong(['tool_glob'])).resolves.toEqual(new Set(['tool_glob']));
    expect(bridge.callsOf('tool_glob')).toEqual([]);
  });

  it.each([
    ['Command x not found', true],
    [new Error('Command x not found'), true],
    ['Command xy not found', false],
    ['Command x failed', false],
  ])('%s counts as missing: %s', (error, missing) => {
    expect(isMissingCommand(error, 'x')).toBe(missing);
  });
});

describe('invokeAbortable', () => {
  it('streams matching output events through one listener of the page, until it ends', async () => {
    let finish: (value: unknown) => void = () => undefined;
    bridge.commands.set('tool_shell', () => new Promise((resolve) => (finish = resolve)));
    const seen: string[] = [];
    const call = invokeAbortable(
      'tool_shell',
      { command: 'ls' },
      { outputEventId: 'shell-1', onOutput: (o) => seen.push(o) },
    );
    await settle(10);
    bridge.emit(TOOL_OUTPUT_EVENT, { id: 'shell-1', output: 'a' });
    bridge.emit(TOOL_OUTPUT_EVENT, { id: 'shell-2', output: 'other call' });
    bridge.emit(TOOL_OUTPUT_EVENT, { id: 'shell-1', output: 'b' });
    finish({ success: true, output: 'ab' });
    await expect(call).resolves.toEqual({ success: true, output: 'ab' });
    bridge.emit(TOOL_OUTPUT_EVENT, { id: 'shell-1', output: 'late' });
    expect(seen).toEqual(['a', 'b']);

    const next = invokeAbortable(
      'tool_shell',
      { command: 'pwd' },
      { outputEventId: 'shell-3', onOutput: (o) => seen.push(o) },
    );
    await settle(10);
    bridge.emit(TOOL_OUTPUT_EVENT, { id: 'shell-3', output: 'c' });
    finish({ success: true, output: 'c' });
    await next;
    expect(seen).toEqual(['a', 'b', 'c']);
    expect(bridge.listenerCount(TOOL_OUTPUT_EVENT)).toBe(1);
    const eventCalls = bridge.calls.filter((sent) => sent.cmd.startsWith('plugin:event'));
    expect(eventCalls.map((sent) => sent.cmd)).toEqual(['plugin:event|listen']);
  });

  it('rejects at once when cancelled, fires the cancel command and hears no more output', async () => {
    bridge.commands.set('tool_shell', () => new Promise(() => undefined));
    bridge.commands.set('cancel_shell_session', () => {
      throw 'already gone';
    });
    const heard: string[] = [];
    const controller = new AbortController();
    const call = invokeAbortable(
      'tool_shell',
      {},
      {
        signal: controller.signal,
        outputEventId: 'o',
        onOutput: (output) => heard.push(output),
        cancel: { command: 'cancel_shell_session', args: { sessionId: 's' } },
      },
    );
    await settle(10);
    controller.abort();
    await expect(call).rejects.toMatchObject({ name: 'AbortError', message: 'Tool execution stopped.' });
    expect(bridge.callsOf('cancel_shell_session')).toEqual([{ sessionId: 's' }]);
    bridge.emit(TOOL_OUTPUT_EVENT, { id: 'o', output: 'after the stop' });
    expect(heard).toEqual([]);
  });

  it('sends nothing when the signal is already aborted', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(invokeAbortable('tool_glob', {}, { signal: controller.signal })).rejects.toMatchObject({
      name: 'AbortError',
    });
    expect(bridge.calls).toEqual([]);
  });
});

describe('resultFromBackend', () => {
  it('maps success, output and chosen metadata keys', () => {
    expect(
      resultFromBackend(
        'c',
        { success: false, output: 'nope', metadata: { pdf_parse: { pages: 2 }, other: 1 } },
        { pdf_parse: 'pdfParse' },
      ),
    ).toEqual({ toolCallId: 'c', content: 'nope', isError: true, metadata: { pdfParse: { pages: 2 } } });
    expect(resultFromBackend('c', { success: true, output: 'ok' }, { x: 'y' })).toEqual({
      toolCallId: 'c',
      content: 'ok',
      isError: false,
    });
  });
});
