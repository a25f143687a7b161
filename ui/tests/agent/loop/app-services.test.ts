import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createAppLoopServices } from '../../../src/agent/loop/app-services';
import { type FakeBridge, installFakeBridge } from '../../support/fake-bridge';

const lookup = {
  name: 'lookup',
  description: 'Looks things up.',
  input_schema: { type: 'object', properties: {} },
};

describe("a turn's loop services", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.commands.set('app_list_commands', () => []);
    bridge.commands.set('mcp_list_tools', () => [['docs', lookup]]);
  });
  afterEach(() => bridge.uninstall());

  const mcpNamesOf = async (services: ReturnType<typeof createAppLoopServices>) => {
    const toolset = await services.tools.createToolset({}, {});
    return toolset.availableNames().filter((name) => name.includes('lookup'));
  };

  it('list the MCP tools once for the prompt and the loop, and anew next turn', async () => {
    const turn = createAppLoopServices();
    expect(await mcpNamesOf(turn)).toHaveLength(1);
    expect(await mcpNamesOf(turn)).toHaveLength(1);
    expect(bridge.callsOf('mcp_list_tools')).toHaveLength(1);

    bridge.commands.set('mcp_list_tools', () => [
      ['docs', lookup],
      ['wiki', lookup],
    ]);
    expect(await mcpNamesOf(createAppLoopServices())).toHaveLength(2);
    expect(bridge.callsOf('mcp_list_tools')).toHaveLength(2);
  });

  it('ask again after a failed listing', async () => {
    bridge.commands.set('mcp_list_tools', () => {
      throw 'MCP servers are starting';
    });
    const turn = createAppLoopServices();
    expect(await mcpNamesOf(turn)).toEqual([]);
    bridge.commands.set('mcp_list_tools', () => [['docs', lookup]]);
    expect(await mcpNamesOf(turn)).toHaveLength(1);
    expect(bridge.callsOf('mcp_list_tools')).toHaveLength(2);
  });
});
