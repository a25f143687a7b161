// What an extension's assistant behaviour is told about a turn: the context after Data
// Protection's pass, whether the prompt was protected, the project instructions; and its failure
// in the log.
import { afterEach, describe, expect, it } from 'vitest';
import type { CompactedContext } from '../../src/agent/context/compacted-context';
import {
  setAgentHarnessRenderer,
  type AgentHarnessContext,
} from '../../src/agent/prompt/agent-harness';
import { harnessRenderer } from '../../src/extensions/contributions/agent-harness';
import { done, text } from '../support/scripted-adapter';
import { runLoop } from './loop-harness';

const compacted = (lastResult: string): CompactedContext => ({
  updatedAt: '2026-01-01T00:00:00.000Z',
  compactionCount: 1,
  sourceMessageCount: 8,
  compactedMessageCount: 6,
  retainedMessageCount: 2,
  recentUserRequests: [],
  assistantNotes: [],
  toolActivity: [{ name: 'read_file', count: 1, lastStatus: 'completed', lastResult }],
  recentActivity: [],
  tasks: [],
  shellCwd: null,
  filesTouched: [],
});

afterEach(() => setAgentHarnessRenderer(null));

describe('the context an assistant behaviour renders from', () => {
  it('holds the compacted tool results after redaction, and says what was protected', async () => {
    const seen: AgentHarnessContext[] = [];
    setAgentHarnessRenderer(async (context) => {
      seen.push(context);
      return `Harness prompt. Memory: ${JSON.stringify(context.memory.compactedContext)}`;
    });
    const run = await runLoop({
      responses: [[text('Done.'), done()]],
      request: {
        compactedContext: compacted('owner: zoe@example.org'),
        dataProtectionToolOutputsEnabled: true,
        promptWasProtected: true,
        customInstructions: '### Project Instructions (AGENTS.md)\nUse tabs.',
        projectInstructions: '### Project Instructions (AGENTS.md)\nUse tabs.',
        projectInstructionSourceCount: 1,
      },
      services: { redactToolOutput: async (value) => value.replace('zoe@example.org', '[redacted: private email]') },
    });
    expect(run.error).toBeUndefined();
    expect(seen[0]!.memory.compactedContext?.toolActivity[0]?.lastResult).toBe('owner: [redacted: private email]');
    expect(seen[0]!.availability.dataProtection).toEqual({ promptWasProtected: true, toolOutputsProtected: true });
    expect(seen[0]!.instructions).toMatchObject({
      project: '### Project Instructions (AGENTS.md)\nUse tabs.',
      projectSourceCount: 1,
    });
    expect(run.adapter.requests[0]!.systemPrompt).toContain('[redacted: private email]');
    expect(JSON.stringify(run.adapter.requests)).not.toContain('zoe@example.org');
  });

  it('logs a failing behaviour, records it on its extension and keeps the built-in prompt', async () => {
    const logged: string[][] = [];
    const failures: [string, string, unknown][] = [];
    const harness = {
      id: 'com.example.notes:agentHarness:h',
      extensionId: 'com.example.notes',
      extensionName: 'Notes',
      contributionId: 'h',
      command: 'render',
      label: 'Notes behaviour',
      priority: 0,
    };
    setAgentHarnessRenderer(
      harnessRenderer(
        harness,
        async () => {
          throw new Error('behaviour crashed');
        },
        (extensionId, message, data) => void failures.push([extensionId, message, data.error]),
        () => undefined,
      ),
    );
    const run = await runLoop({
      responses: [[text('Done.'), done()]],
      services: { log: (level, target, event, message) => void logged.push([level, target, event, message]) },
    });
    expect(run.error).toBeUndefined();
    expect(failures).toEqual([['com.example.notes', 'Extension assistant behavior failed.', 'behaviour crashed']]);
    expect(logged).toContainEqual([
      'WARN',
      'assistant.session',
      'agent_harness_render_failed',
      'Extension assistant behavior failed; falling back to the built-in prompt.',
    ]);
    expect(run.adapter.requests[0]!.systemPrompt).toContain('You are Vesk Tarn');
  });
});
