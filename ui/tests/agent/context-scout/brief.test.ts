// Reading the preflight's answer into a task brief.
import { describe, expect, it } from 'vitest';
import {
  extractBriefJson,
  isUsableBrief,
  parseContextScoutBrief,
} from '../../../src/agent/context-scout/brief';

describe('the JSON of a preflight answer', () => {
  it.each([
    ['a fenced block', 'Here:\n```json\n{"a":1}\n```\nDone {x}', '{"a":1}'],
    ['a bare fence', '```\n{"a":2}\n```', '{"a":2}'],
    ['the first to the last brace', 'I found {"a":{"b":3}} in total.', '{"a":{"b":3}}'],
    ['prose without braces', 'The bug is in the parser.', null],
  ])('comes from %s', (_, text, json) => {
    expect(extractBriefJson(text)).toBe(json);
  });
});

describe('a task brief', () => {
  it('cuts lists to their limits and fills suggestion defaults', () => {
    const many = Array.from({ length: 12 }, (_, index) => `item ${index}`);
    const brief = parseContextScoutBrief(
      JSON.stringify({
        refinedPrompt: ' Fix the parser. ',
        findings: many,
        suggestedApproach: many,
        risks: many,
        openQuestions: many,
        suggestions: [
          { path: 'src/a.ts' },
          { relativePath: 'src/b.ts', reason: 'entry', confidence: 9, includeAs: 'Code-Map' },
          { relativePath: 'src/c.ts', confidence: 0, includeAs: 'codecrumbs' },
          { relativePath: 'src/d.ts', confidence: '2', includeAs: 'PATH-ONLY' },
          { relativePath: 'src/e.ts', includeAs: 'pathonly' },
          { relativePath: 'src/f.ts', includeAs: 'everything' },
          { reason: 'no path' },
        ],
        queries: 'parse(',
      }),
      3,
    )!;
    expect(brief.refinedPrompt).toBe('Fix the parser.');
    expect(brief.findings).toHaveLength(8);
    expect(brief.suggestedApproach).toHaveLength(8);
    expect(brief.risks).toHaveLength(8);
    expect(brief.openQuestions).toHaveLength(5);
    expect(brief.queries).toEqual(['parse(']);
    expect(brief.toolCalls).toBe(3);
    expect(brief.suggestions).toEqual([
      { relativePath: 'src/a.ts', reason: 'relevant to the task', confidence: 3, includeAs: 'full' },
      { relativePath: 'src/b.ts', reason: 'entry', confidence: 5, includeAs: 'codeMap' },
      { relativePath: 'src/c.ts', reason: 'relevant to the task', confidence: 1, includeAs: 'codeMap' },
      { relativePath: 'src/d.ts', reason: 'relevant to the task', confidence: 2, includeAs: 'pathOnly' },
      { relativePath: 'src/e.ts', reason: 'relevant to the task', confidence: 3, includeAs: 'pathOnly' },
      { relativePath: 'src/f.ts', reason: 'relevant to the task', confidence: 3, includeAs: 'full' },
    ]);
  });

  it.each([
    ['a refined prompt', { refinedPrompt: 'Do it' }, true],
    ['a suggestion', { suggestions: [{ path: 'a.ts' }] }, true],
    ['a risk', { risks: ['race'] }, true],
    ['an open question', { openQuestions: ['which API?'] }, true],
    ['only reasoning and queries', { reasoning: 'looked around', queries: ['x'] }, false],
  ])('with %s is usable: %s', (_, answer, usable) => {
    expect(isUsableBrief(parseContextScoutBrief(JSON.stringify(answer), 0)!)).toBe(usable);
  });

  it.each(['no JSON here', '{not json}', '["a list"]'])('is not read from %j', (text) => {
    expect(parseContextScoutBrief(text, 0)).toBeNull();
  });
});
