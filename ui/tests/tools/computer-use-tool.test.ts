import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { runComputerUse } from '../../src/tools/computer-use/computer-use-tool';
import { connectComputerUse, forgetComputerUseConnection } from '../../src/tools/computer-use/connect';
import type { ComputerUseStatus } from '../../src/tools/computer-use/status';
import type { ToolCall, ToolExecutionContext } from '../../src/tools/types';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  forgetComputerUseConnection();
});
afterEach(() => bridge.uninstall());

// What this backend answers on Linux.
const linuxStatus: ComputerUseStatus = {
  supported: false,
  platform: 'linux',
  installed: false,
  managed: true,
  installPath: null,
  binaryPath: null,
  appPath: null,
  daemonSocketPath: null,
  version: null,
  statusMessage: 'Computer Use is available on macOS and Windows.',
};

const installedStatus: ComputerUseStatus = {
  ...linuxStatus,
  supported: true,
  platform: 'macos',
  installed: true,
  binaryPath: '/drivers/screen-driver',
  daemonSocketPath: '/drivers/daemon.sock',
  statusMessage: null,
};

const call = (input: Record<string, unknown>): ToolCall => ({ id: 'call_1', name: 'computer_use', input });
const context: ToolExecutionContext = { allowComputerUse: true };

function installDriver(answer: (args: Record<string, unknown>) => unknown) {
  bridge.commands.set('computer_use_status', () => installedStatus);
  bridge.commands.set('computer_use_start_daemon', () => installedStatus);
  bridge.commands.set('mcp_connect', () => []);
  bridge.commands.set('mcp_call_tool', answer);
}

describe('computer_use', () => {
  it.each([
    [{}, 'Choose a screen action to run.'],
    [{ action: '  ' }, 'Choose a screen action to run.'],
    [{ action: 'fly' }, "Computer Use does not support the 'fly' action."],
  ])('refuses %j before starting anything', async (input, message) => {
    const result = await runComputerUse(call(input), context);
    expect(result).toEqual({ toolCallId: 'call_1', content: message, isError: true });
    expect(bridge.callsOf('computer_use_status')).toEqual([]);
  });

  it('says why it could not start where the driver is unsupported, and starts nothing', async () => {
    bridge.commands.set('computer_use_status', () => linuxStatus);
    const result = await runComputerUse(call({ action: 'screenshot' }), context);
    expect(result).toEqual({
      toolCallId: 'call_1',
      content: 'Computer Use could not start: Computer Use is available on macOS and Windows.',
      isError: true,
    });
    expect(bridge.callsOf('computer_use_start_daemon')).toEqual([]);
    expect(bridge.callsOf('mcp_connect')).toEqual([]);
    await expect(connectComputerUse()).rejects.toThrow(
      'Computer Use could not start: Computer Use is available on macOS and Windows.',
    );
  });

  it('connects the installed driver once and runs each action as its driver tool', async () => {
    installDriver((args) => ({
      content: [{ type: 'text', text: `cua-driver typed for ${String(args.toolName)}` }],
      is_error: false,
      structured_content: null,
    }));
    const first = await runComputerUse(call({ action: 'type', text: 'hello' }), context);
    expect(first).toEqual({ toolCallId: 'call_1', content: 'Vesk Tarn Computer Use typed for type_text', isError: false });
    await runComputerUse(call({ action: 'key', key: 'Return' }), context);

    expect(bridge.callsOf('mcp_call_tool')).toEqual([
      { serverId: 'vesk-computer-use', toolName: 'type_text', arguments: { text: 'hello' } },
      { serverId: 'vesk-computer-use', toolName: 'press_key', arguments: { key: 'Return' } },
    ]);
    expect(bridge.callsOf('mcp_connect')).toHaveLength(1);
    expect(bridge.callsOf('mcp_connect')[0]?.config).toMatchObject({
      id: 'vesk-computer-use',
      name: 'Computer Use',
      transport: 'stdio',
      command: '/drivers/screen-driver',
      args: ['mcp', '--socket', '/drivers/daemon.sock'],
      env: {
        CUA_DRIVER_TELEMETRY_ENABLED: 'false',
        CUA_DRIVER_RS_TELEMETRY_ENABLED: '0',
        CUA_TELEMETRY_ENABLED: 'false',
      },
    });
  });

  it('passes screenshots on only to a model that accepts them', async () => {
    installDriver(() => ({
      content: [
        { type: 'text', text: 'Screen 1' },
        { type: 'image', data: 'AAAA', mimeType: 'image/png' },
      ],
      is_error: false,
      structured_content: null,
    }));
    const textOnly = await runComputerUse(call({ action: 'capture' }), context);
    expect(textOnly).toEqual({ toolCallId: 'call_1', content: 'Screen 1', isError: false });
    const withImages = await runComputerUse(call({ action: 'capture' }), { ...context, computerUseImages: true });
    expect(withImages.modelContent).toEqual([
      { type: 'text', text: 'Screen 1' },
      { type: 'image', source: { type: 'base64', media_type: 'image/png', data: 'AAAA' } },
    ]);
  });

  it('connects again once when the driver went away, and gives up after that', async () => {
    let failures = 1;
    installDriver(() => {
      if (failures-- > 0) throw new Error('MCP server is not connected');
      return { content: [{ type: 'text', text: 'clicked' }], is_error: false, structured_content: null };
    });
    const result = await runComputerUse(call({ action: 'click', x: 3, y: 4 }), context);
    expect(result.content).toBe('clicked');
    expect(bridge.callsOf('mcp_connect')).toHaveLength(2);

    failures = 2;
    await expect(runComputerUse(call({ action: 'click' }), context)).rejects.toThrow('MCP server is not connected');
    expect(bridge.callsOf('mcp_connect')).toHaveLength(3);
  });
});
