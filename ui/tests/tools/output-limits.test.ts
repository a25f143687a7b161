import { describe, expect, it } from 'vitest';
import { modelContentText } from '../../src/tools/model-content';
import {
  cutToLimit,
  DEFAULT_OUTPUT_NOTE,
  DISPLAY_NOTE,
  limitForDisplay,
  limitForModel,
  outputLimitFor,
  RANGED_READ_NOTE,
  SHELL_OUTPUT_NOTE,
  WHOLE_FILE_READ_NOTE,
} from '../../src/tools/output-limits';
import type { ToolCall, ToolCallResult } from '../../src/tools/types';

// Distinct characters at both ends show exactly which part survived.
function marked(length: number): string {
  return 'H'.repeat(Math.ceil(length / 2)) + 'T'.repeat(Math.floor(length / 2));
}

describe('cutToLimit', () => {
  it.each([
    { length: 24_000, limit: 24_000, cut: false },
    { length: 24_001, limit: 24_000, cut: true },
    { length: 200, limit: 10, cut: false }, // limits below 200 count as 200
    { length: 201, limit: 10, cut: true },
  ])('$length characters at limit $limit: cut $cut', ({ length, limit, cut }) => {
    const text = marked(length);
    expect(cutToLimit(text, limit, 'NOTE') !== text).toBe(cut);
  });

  it('keeps 58 % of the budget from the start and the rest from the end', () => {
    const note = SHELL_OUTPUT_NOTE;
    const text = marked(50_000);
    const out = cutToLimit(text, 24_000, note);
    const separator = `\n\n${note}\n\n`;
    const budget = 24_000 - separator.length;
    const head = Math.ceil(budget * 0.58);
    expect(out.length).toBe(24_000);
    expect(out).toBe(text.slice(0, head) + separator + text.slice(text.length - (budget - head)));
  });

  it('keeps a budget of at least 80 characters when the note is longer than the limit', () => {
    const note = 'N'.repeat(500);
    const out = cutToLimit('x'.repeat(1000), 200, note);
    expect(out).toBe('x'.repeat(47) + `\n\n${note}\n\n` + 'x'.repeat(33));
  });
});

describe('limits by tool', () => {
  it.each([
    { name: 'shell', input: {}, limit: 24_000, note: SHELL_OUTPUT_NOTE },
    { name: 'read_file', input: { path: 'a' }, limit: 32_000, note: WHOLE_FILE_READ_NOTE },
    { name: 'read_file', input: { path: 'a', start_line: 1 }, limit: 120_000, note: RANGED_READ_NOTE },
    { name: 'read_file', input: { path: 'a', end_line: 9 }, limit: 120_000, note: RANGED_READ_NOTE },
    { name: 'grep', input: {}, limit: 24_000, note: DEFAULT_OUTPUT_NOTE },
    { name: 'mcp_abc_fetch', input: {}, limit: 24_000, note: DEFAULT_OUTPUT_NOTE },
  ])('$name $input', ({ name, input, limit, note }) => {
    expect(outputLimitFor(name, input)).toEqual({ limit, note });
  });
});

describe('limitForModel', () => {
  const call = (name: string, input = {}): ToolCall => ({ id: 'c1', name, input });
  const result = (content: string, modelContent?: ToolCallResult['modelContent']): ToolCallResult => ({
    toolCallId: 'c1',
    content,
    isError: false,
    ...(modelContent === undefined ? {} : { modelContent }),
  });

  it('sends a shell output of exactly 24,000 characters whole', () => {
    const r = result(marked(24_000));
    expect(limitForModel(r, call('shell'))).toBe(r);
  });

  it('cuts 24,001 characters into model content and leaves the chat text whole', () => {
    const text = marked(24_001);
    const limited = limitForModel(result(text), call('shell'));
    expect(limited.content).toBe(text);
    expect(typeof limited.modelContent).toBe('string');
    expect(limited.modelContent as string).toContain(SHELL_OUTPUT_NOTE);
    expect((limited.modelContent as string).length).toBe(24_000);
  });

  it('lets a whole-file read through up to 32,000 and a ranged read up to 120,000', () => {
    const text = marked(100_000);
    expect(
      limitForModel(result(text), call('read_file', { path: 'x', start_line: 1 })).modelContent,
    ).toBeUndefined();
    expect(
      (limitForModel(result(text), call('read_file', { path: 'x' })).modelContent as string).length,
    ).toBe(32_000);
  });

  it('counts an MCP tool by its own tool name', () => {
    const text = marked(30_000);
    expect(limitForModel(result(text), call('mcp_x_read_file'), 'read_file').modelContent).toBeUndefined();
  });

  it('compares the total of block texts, images counting nothing, and cuts only long blocks', () => {
    const image = {
      type: 'image' as const,
      source: { type: 'base64' as const, media_type: 'image/png', data: 'A'.repeat(90_000) },
    };
    const short = { type: 'text' as const, text: 'a'.repeat(20_000) };
    const long = { type: 'text' as const, text: marked(30_000) };
    const under = result('x', [short, image]);
    expect(limitForModel(under, call('shell'))).toBe(under);

    const limited = limitForModel(result('x', [short, long, image]), call('shell'));
    const blocks = limited.modelContent as (typeof short)[];
    expect(blocks[0]).toBe(short);
    expect((blocks[1] as typeof short).text.length).toBe(24_000);
    expect(blocks[2]).toBe(image);
  });

  it('leaves blocks alone when the total is over but no single text is', () => {
    const blocks = [
      { type: 'text' as const, text: 'a'.repeat(15_000) },
      { type: 'text' as const, text: 'b'.repeat(15_000) },
    ];
    const r = result('x', blocks);
    expect(limitForModel(r, call('shell'))).toBe(r);
  });
});

describe('limitForDisplay', () => {
  it('keeps 120,000 characters and notes the cut', () => {
    expect(limitForDisplay('z'.repeat(120_000))).toHaveLength(120_000);
    const out = limitForDisplay(marked(200_000));
    expect(out).toHaveLength(120_000);
    expect(out).toContain(DISPLAY_NOTE);
    expect(out.startsWith('H')).toBe(true);
    expect(out.endsWith('T')).toBe(true);
  });
});

describe('modelContentText', () => {
  it.each([
    { content: 'plain', text: 'plain' },
    { content: [], text: '(no output)' },
    { content: [{ type: 'text', text: '' }], text: '(no output)' },
    {
      content: [
        { type: 'text', text: 'one' },
        { type: 'image', source: { type: 'base64', media_type: 'image/png', data: '' } },
        { type: 'text', text: '' },
        { type: 'text', text: 'two' },
      ],
      text: 'one\n\n[Screenshot image: image/png]\n\ntwo',
    },
  ] as const)('$text', ({ content, text }) => {
    expect(modelContentText(content as never)).toBe(text);
  });
});
