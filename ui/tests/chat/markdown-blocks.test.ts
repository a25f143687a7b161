// How an answer splits into Markdown blocks.
import { describe, expect, it } from 'vitest';
import {
  splitGrowingText,
  splitMarkdownBlocks,
  type BlockSplit,
} from '../../src/chat/markdown/markdown-blocks';

describe('splitting an answer into blocks', () => {
  it.each([
    ['paragraphs', 'one\n\ntwo\n\n\nthree', ['one', 'two', 'three']],
    [
      'a fence with blank lines',
      'Code:\n\n```js\na();\n\nb();\n```\n\nafter',
      ['Code:', '```js\na();\n\nb();\n```', 'after'],
    ],
    ['an unclosed fence while streaming', 'x\n\n~~~\nstill\n\ncode', ['x', '~~~\nstill\n\ncode']],
    ['display math', '$$\na\n\nb\n$$\n\nnext', ['$$\na\n\nb\n$$', 'next']],
    ['one-line math', '$$ e $$\n\nnext', ['$$ e $$', 'next']],
    ['indented continuation', '- item\n\n  more of it\n\nnew', ['- item\n\n  more of it', 'new']],
    ['reference definitions', 'see [a]\n\n[a]: http://x', ['see [a]\n\n[a]: http://x']],
  ])('%s', (_name, text, blocks) => {
    expect(splitMarkdownBlocks(text)).toEqual(blocks);
  });
});

describe('splitting a growing answer', () => {
  it.each([
    ['paragraphs and headings', '# A\n\none\n\n\ntwo words\n\n## B\n\nthree'],
    ['fences with blank lines', 'x\n\n```js\na();\n\nb();\n```\n\n~~~\nc\n\n~~~~\n\nafter'],
    ['math', '$$\na\n\nb\n$$\n\n$$ e $$\n\nnext'],
    ['indented continuations', '- item\n\n  more of it\n\n\n    code\n\nnew\n\n \n\t tab'],
    ['a late reference definition', 'see [a]\n\nmore\n\n[a]: http://x\n\nend'],
    ['a definition reaching across blank lines', 'see [a\n\nb]: http://x\n\nend'],
  ])('%s: gives the blocks of the whole text after every step', (_name, text) => {
    for (const step of [1, 3, 7]) {
      let split: BlockSplit | null = null;
      for (let end = 0; end <= text.length; end += step) {
        split = splitGrowingText(split, text.slice(0, end));
        expect(split.blocks).toEqual(splitMarkdownBlocks(text.slice(0, end)));
      }
      split = splitGrowingText(split, text);
      expect(split.blocks).toEqual(splitMarkdownBlocks(text));
    }
  });

  it('splits again from scratch when the text was changed rather than extended', () => {
    const before = splitGrowingText(null, 'one\n\ntwo\n\nthree');
    expect(splitGrowingText(before, 'one\n\nTWO').blocks).toEqual(['one', 'TWO']);
  });
});
