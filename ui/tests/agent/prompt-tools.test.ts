import { describe, expect, it } from 'vitest';
import type { AgentLoopRequest } from '../../src/agent/loop/request';
import { BUILTIN_TOOL_NAMES } from '../../src/tools/catalog';
import type { BuiltinToolRegistration } from '../../src/tools/tool-registry';
import { done, text } from '../support/scripted-adapter';
import { ok, runLoop } from './loop-harness';

const installed = (names: readonly string[], backendCommands?: string[]) =>
  names.map((name): BuiltinToolRegistration => ({ name, backendCommands, execute: ok('done') }));

// The catalog has no definition of its own for computer use; its executor brings one.
const computerUse: BuiltinToolRegistration = {
  name: 'computer_use',
  definition: {
    name: 'computer_use',
    description: 'See and operate the screen.',
    input_schema: { type: 'object', properties: {} },
  },
  execute: ok('done'),
};

const SESSION_TOOLS = ['search_tools', 'attachment_read', 'vision_analyze', 'todo_write'];
const SHELL_TOOLS = ['shell', 'shell_job_output', 'shell_job_kill', 'glob', 'grep'];

/** Built-in tool names that occur as words in `text`. */
const namedTools = (text: string) =>
  new Set(BUILTIN_TOOL_NAMES.filter((name) => new RegExp(`\\b${name}\\b`).test(text)));

/** The Tools section up to its list of tool categories to discover. */
function toolsSection(prompt: string): string {
  const start = prompt.indexOf('\n## Tools\n');
  const categories = prompt.indexOf('Tool categories you can discover', start);
  return prompt.slice(start, categories < 0 ? prompt.indexOf('\n## ', start + 1) : categories);
}

describe('the tools the system prompt names', () => {
  it.each<{
    setUp: string;
    tools: BuiltinToolRegistration[];
    request?: Partial<AgentLoopRequest>;
    offered: string[];
  }>([
    {
      setUp: 'no workspace, shell tools installed',
      tools: installed([...SESSION_TOOLS, ...SHELL_TOOLS]),
      offered: ['request_clarification', ...SESSION_TOOLS.slice(0, 3), ...SHELL_TOOLS, 'todo_write'],
    },
    {
      setUp: 'a workspace, no shell tools installed',
      tools: installed(SESSION_TOOLS),
      request: { workspacePath: '/home/me/project' },
      offered: ['request_clarification', ...SESSION_TOOLS],
    },
    {
      setUp: 'shell tools registered but their backend commands missing',
      tools: [...installed(SESSION_TOOLS), ...installed(SHELL_TOOLS, ['tool_shell'])],
      request: { workspacePath: '/home/me/project' },
      offered: ['request_clarification', ...SESSION_TOOLS],
    },
    {
      setUp: 'only glob installed of the search tools, and no job tools',
      tools: installed([...SESSION_TOOLS, 'shell', 'glob']),
      offered: ['request_clarification', ...SESSION_TOOLS.slice(0, 3), 'shell', 'glob', 'todo_write'],
    },
    {
      setUp: 'a container agent with shell tools',
      tools: installed([...SESSION_TOOLS, ...SHELL_TOOLS]),
      request: { containerBotId: 'bot-1', workspacePath: '/home/me/project' },
      offered: ['request_clarification', ...SESSION_TOOLS.slice(0, 3), ...SHELL_TOOLS, 'todo_write'],
    },
    {
      setUp: 'terminal access off',
      tools: installed([...SESSION_TOOLS, ...SHELL_TOOLS]),
      request: { allowShellAccess: false, workspacePath: '/home/me/project' },
      offered: ['request_clarification', ...SESSION_TOOLS],
    },
    {
      setUp: 'computer use allowed but not installed',
      tools: installed(SESSION_TOOLS),
      request: { allowComputerUse: true },
      offered: ['request_clarification', ...SESSION_TOOLS],
    },
    {
      setUp: 'computer use allowed and installed',
      tools: [...installed(SESSION_TOOLS), computerUse],
      request: { allowComputerUse: true },
      offered: ['request_clarification', ...SESSION_TOOLS.slice(0, 3), 'computer_use', 'todo_write'],
    },
    {
      setUp: 'nothing installed',
      tools: [],
      offered: ['request_clarification'],
    },
  ])('with $setUp', async ({ tools, request, offered }) => {
    const run = await runLoop({
      responses: [[text('Hello.'), done()]],
      registrations: tools,
      request: { initialLoadedToolNames: [], ...request },
    });
    const sent = run.adapter.requests[0]!;
    expect(sent.tools?.map((tool) => tool.name)).toEqual(offered);
    const prompt = sent.systemPrompt ?? '';
    expect(prompt).toContain(`Core tools loaded right now: ${offered.join(', ')}.`);
    expect(namedTools(toolsSection(prompt))).toEqual(new Set(offered));
    const alreadyLoaded = /\(plus (.*) already loaded\)/.exec(prompt)?.[1] ?? '';
    for (const name of namedTools(alreadyLoaded)) expect(offered).toContain(name);

    const shell = offered.includes('shell');
    expect(prompt.includes('It is already loaded in this turn.')).toBe(shell);
    expect(prompt.includes('Terminal command access: enabled')).toBe(shell);
    expect(prompt.includes('Computer Use: enabled')).toBe(offered.includes('computer_use'));
    expect(prompt.includes('discover with search_tools')).toBe(offered.includes('search_tools'));
  });
});
