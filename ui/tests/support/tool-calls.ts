// Calls a registered tool the way the loop does, by name with an input; `parsed` also expects success.
import { expect } from 'vitest';
import { dispatchToolCall } from '../../src/tools/dispatch';
import type { ToolRegistry } from '../../src/tools/tool-registry';
import type { ToolExecutionContext } from '../../src/tools/types';

export function toolCalls(registry: () => ToolRegistry, context: ToolExecutionContext) {
  async function run(name: string, input: Record<string, unknown> = {}) {
    if (!registry().get(name)) throw new Error(`no tool ${name}`);
    return dispatchToolCall({ id: 'c1', name, input }, context, { registry: registry() });
  }
  async function parsed(name: string, input: Record<string, unknown> = {}) {
    const result = await run(name, input);
    expect(result.isError, result.content).toBe(false);
    return JSON.parse(result.content);
  }
  return { run, parsed };
}
