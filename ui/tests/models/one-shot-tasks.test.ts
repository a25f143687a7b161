import { describe, expect, it } from 'vitest';
import type { ProviderEvent } from '../../src/models/adapters/types';
import {
  buildSummaryExcerpt,
  EMPTY_SUMMARY_ERROR,
  excerptBudget,
  generateCompactionSummary,
  SUMMARY_SYSTEM_PROMPT,
} from '../../src/models/tasks/compaction-summary';
import {
  cleanTitle,
  fallbackTitle,
  generateConversationTitle,
} from '../../src/models/tasks/conversation-title';
import { extractTaggedJson, parseJsonObjectAnswer } from '../../src/models/tasks/json-answers';
import { runJsonModelTask } from '../../src/models/tasks/json-task';
import { createModelRequestStarter } from '../../src/models/tasks/request-tracker';
import type { ModelTaskDeps } from '../../src/models/tasks/task-deps';
import { provider } from '../agent/loop-harness';
import {
  done,
  ScriptedAdapter,
  text,
  usage,
  type ScriptedResponse,
} from '../support/scripted-adapter';
import { openUsageTestDb } from '../support/usage-db';

function taskDeps(responses: ScriptedResponse[]) {
  const adapter = new ScriptedAdapter(responses);
  const db = openUsageTestDb();
  const deps: ModelTaskDeps = {
    createAdapter: () => adapter,
    startModelRequest: createModelRequestStarter({ sql: async () => db, log: () => undefined }),
  };
  return { adapter, db, deps };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('JSON answers', () => {
  const fenced = 'Here you go:\n```json\n{"ok": true, "n": 2}\n```\nThanks.';

  it('reads prose followed by a fenced json block in both readers', () => {
    expect(parseJsonObjectAnswer(fenced)).toEqual({ ok: true, n: 2 });
    expect(extractTaggedJson(fenced, 'playbook_json')).toEqual({ ok: true, n: 2 });
  });

  it('fails without braces and lets a syntax error of the span through', () => {
    expect(() => parseJsonObjectAnswer('nothing here')).toThrow('Model did not return JSON.');
    expect(() => parseJsonObjectAnswer('{"a": 1} and [1]}')).toThrow(SyntaxError);
  });

  it('takes the tagged contents first, case-insensitively', () => {
    const answer = '{"wrong": 1}\n<PLAYBOOK_JSON> {"right": 2} </playbook_json>';
    expect(extractTaggedJson(answer, 'playbook_json')).toEqual({ right: 2 });
    expect(() => extractTaggedJson('no object', 'playbook_json')).toThrow('No JSON object found.');
  });

  it('runs a JSON task as one user message without tools and records its usage', async () => {
    const { adapter, db, deps } = taskDeps([
      [text('{"verdict":'), text(' "done"}'), done('end_turn', usage(40, 6))],
    ]);
    const answer = await runJsonModelTask(
      {
        providerConfig: provider,
        model: 'judge',
        task: 'goal_judge',
        systemPrompt: 'Judge.',
        userPrompt: 'Is it done?',
      },
      deps,
    );
    expect(answer).toEqual({ verdict: 'done' });
    expect(adapter.requests[0]).toMatchObject({
      systemPrompt: 'Judge.',
      tools: [],
      messages: [{ role: 'user', content: 'Is it done?' }],
    });
    await settle();
    expect(db.rows('model_usage_events').map((entry) => [entry.task, entry.total_tokens])).toEqual([
      ['goal_judge', 46],
    ]);
  });

  it('ends a failed JSON request as "Model did not return JSON."', async () => {
    const { deps } = taskDeps([[{ type: 'error', message: 'OpenAI API error 500: oops' }]]);
    await expect(
      runJsonModelTask(
        {
          providerConfig: provider,
          model: 'm',
          task: 'memory_reconcile',
          systemPrompt: 's',
          userPrompt: 'u',
        },
        deps,
      ),
    ).rejects.toThrow('Model did not return JSON.');
  });
});

describe('conversation titles', () => {
  it.each([
    ['"Fix the build"', 'Fix the build'],
    ["'Plan trip'", 'Plan trip'],
    ['  Budget review  ', 'Budget review'],
    ['x'.repeat(60), 'x'.repeat(60)],
    ['x'.repeat(61), null],
    ['""', null],
  ])('the answer %j gives %j', (answer, title) => {
    expect(cleanTitle(answer)).toBe(title);
  });

  it.each([
    ['a'.repeat(40), 'a'.repeat(40)],
    ['b'.repeat(41), `${'b'.repeat(40)}…`],
  ])('falls back to the user message %#', (message, title) => {
    expect(fallbackTitle(message)).toBe(title);
  });

  it('keeps an emoji at the cut of the fallback title whole', async () => {
    const { deps } = taskDeps([
      () => {
        throw new Error('network down');
      },
    ]);
    const userMessage = `${'a'.repeat(39)}😀 and the rest of a long first message`;
    const title = await generateConversationTitle(
      { providerConfig: provider, model: 'm', userMessage, assistantReply: 'Sure.' },
      deps,
    );
    expect(title).toBe(`${'a'.repeat(39)}😀…`);
    expect(new TextDecoder().decode(new TextEncoder().encode(title))).toBe(title);
    expect(fallbackTitle(`${'a'.repeat(38)}😀😀`)).toBe(`${'a'.repeat(38)}😀😀`);
  });

  it('asks with both excerpts and falls back when the request throws', async () => {
    const { adapter, deps } = taskDeps([
      [text('"Weekly report"'), done()],
      () => {
        throw new Error('network down');
      },
    ]);
    const request = {
      providerConfig: provider,
      model: 'm',
      userMessage: 'Write my weekly report please',
      assistantReply: 'Sure.',
    };
    expect(await generateConversationTitle(request, deps)).toBe('Weekly report');
    expect(adapter.requests[0]?.messages[0]?.content).toBe(
      'Generate a very short title (3-5 words, no quotes, no punctuation at the end) for this conversation:\n\nUser: Write my weekly report please\nAssistant: Sure.',
    );
    expect(adapter.requests[0]?.maxOutputTokens).toBeUndefined();
    expect(await generateConversationTitle(request, deps)).toBe('Write my weekly report please');
  });
});

describe('compaction summaries', () => {
  it.each([
    [null, 24_000],
    [4_000, 24_000],
    [20_000, 65_808],
    [1_000_000, 160_000],
  ])('a prompt budget of %s gives an excerpt of %i characters', (budget, chars) => {
    expect(excerptBudget(budget)).toBe(chars);
  });

  it('writes role labels and tool activity, and doubles the room for error texts', () => {
    const excerpt = buildSummaryExcerpt(
      [
        { role: 'user', content: 'Please   fix\nthe build' },
        {
          role: 'assistant',
          content: 'Ran it.',
          toolCalls: [
            { name: 'shell', status: 'completed', input: { command: 'make' }, result: 'ok' },
            { name: 'grep', isError: true, result: 'x'.repeat(2000) },
            { name: 'todo_write' },
          ],
        },
        { role: 'tool', content: `fatal error ${'y'.repeat(3000)}` },
        { role: 'assistant', content: 'z'.repeat(3000) },
      ],
      8_000,
    );
    const lines = excerpt.split('\n');
    expect(lines.slice(0, 6)).toEqual([
      'User: Please fix the build',
      'Assistant: Ran it.',
      'Tool activity:',
      '- shell (completed) input: {"command":"make"}; result: ok',
      `- grep (failed) result: ${'x'.repeat(997)}...`,
      '- todo_write (unknown)',
    ]);
    expect(lines[6]).toBe(`Tool: fatal error ${'y'.repeat(3000)}`);
    expect(lines[7]).toBe(`Assistant: ${'z'.repeat(1396)} ... ${'z'.repeat(599)}`);
  });

  it('succeeds on the third attempt and leaves one usage row per attempt', async () => {
    const failing: ProviderEvent[] = [
      { type: 'error', message: 'Anthropic API error 529: overloaded' },
      done('end_turn', usage(500, 1)),
    ];
    const empty: ProviderEvent[] = [text('   '), done('end_turn', usage(500, 1))];
    const { adapter, db, deps } = taskDeps([
      failing,
      empty,
      [text('## Current Progress\n- built'), done('end_turn', usage(500, 40))],
    ]);
    const summary = await generateCompactionSummary(
      {
        providerConfig: provider,
        model: 'summariser',
        messages: [{ role: 'user', content: 'hello' }],
        previousSummary: 'Earlier summary',
        promptBudgetTokens: 20_000,
      },
      deps,
    );
    expect(summary).toBe('## Current Progress\n- built');
    const request = adapter.requests[0]!;
    expect(request).toMatchObject({
      systemPrompt: SUMMARY_SYSTEM_PROMPT,
      maxOutputTokens: 2048,
      tools: [],
    });
    expect(request.messages[0]?.content).toContain(
      'Existing handoff summary to preserve when still relevant:\nEarlier summary',
    );
    expect(request.messages[0]?.content).toMatch(/Earlier conversation excerpt:\nUser: hello$/);
    await settle();
    expect(db.rows('model_usage_events').map((entry) => [entry.task, entry.attempt])).toEqual([
      ['context_summary', 1],
      ['context_summary', 2],
      ['context_summary', 3],
    ]);
  });

  it('throws the last error after three failed attempts', async () => {
    const empty: ProviderEvent[] = [text(''), done()];
    const { deps } = taskDeps([empty, empty, empty]);
    await expect(
      generateCompactionSummary(
        { providerConfig: provider, model: 'm', messages: [{ role: 'user', content: 'x' }] },
        deps,
      ),
    ).rejects.toThrow(EMPTY_SUMMARY_ERROR);
  });

  it('rethrows a cancellation at once', async () => {
    const controller = new AbortController();
    const { adapter, deps } = taskDeps([
      () => {
        controller.abort();
        const error = new Error('Request cancelled');
        error.name = 'AbortError';
        throw error;
      },
      [text('never'), done()],
    ]);
    await expect(
      generateCompactionSummary(
        {
          providerConfig: provider,
          model: 'm',
          messages: [{ role: 'user', content: 'x' }],
          signal: controller.signal,
        },
        deps,
      ),
    ).rejects.toMatchObject({ name: 'AbortError' });
    expect(adapter.remaining).toBe(1);
  });
});
