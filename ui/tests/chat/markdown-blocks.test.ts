// How an answer splits into Markdown blocks.
import { describe, expect, it } from 'vitest';
import { splitMarkdownBlocks } from '../../src/chat/markdown/markdown-blocks';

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
