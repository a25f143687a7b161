// Answer text rendered as Markdown: GitHub extensions, math, highlighted code and diagrams.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import MarkdownRenderer from '../../src/chat/markdown/MarkdownRenderer';

vi.mock('../../src/chat/markdown/mermaid-renderer', () => ({
  renderMermaid: async (source: string) => {
    if (source.includes('broken')) throw new Error('Parse error on line 1');
    return '<svg data-diagram="drawn"></svg>';
  },
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

function show(text: string) {
  act(() => root.render(<MarkdownRenderer text={text} />));
}

describe('rendered answers', () => {
  it('renders headings, GitHub tables and task lists, and TeX math', () => {
    show(
      '# Plan\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n\nInline $x^2$ and\n\n$$\n\\frac{1}{2}\n$$',
    );
    expect(container.querySelector('h1')?.textContent).toBe('Plan');
    expect(container.querySelectorAll('table td')).toHaveLength(2);
    expect(container.querySelector('input[type=checkbox]')).not.toBeNull();
    expect(container.querySelectorAll('.katex').length).toBeGreaterThanOrEqual(2);
  });

  it('shows code at once and highlights it once its grammar has loaded', async () => {
    show('```ts\nconst answer: number = 42;\n```');
    const block = container.querySelector('.code-block[data-language=ts]');
    expect(block?.querySelector('code')?.textContent).toBe('const answer: number = 42;');
    await vi.waitFor(
      () => expect(block?.querySelector('[data-highlighted] .shiki')).not.toBeNull(),
      {
        timeout: 5000,
      },
    );
    expect(block?.textContent).toContain('const answer: number = 42;');
  });

  it('keeps an unknown language as plain text', async () => {
    show('```no-such-language\nplain\n```');
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(container.querySelector('[data-highlighted]')).toBeNull();
    expect(container.querySelector('.code-block code')?.textContent).toBe('plain');
  });

  it('draws diagrams, and shows the source of one that does not parse', async () => {
    show('```mermaid\ngraph TD\n  A-->B\n```\n\n```mermaid\nbroken\n```');
    await vi.waitFor(() => expect(container.querySelector('[data-diagram=drawn]')).not.toBeNull());
    await vi.waitFor(() =>
      expect(container.textContent).toContain('Diagram could not be drawn: Parse error on line 1'),
    );
    expect(container.querySelector('.mermaid-diagram--source code')?.textContent).toBe('broken');
  });

  it('opens links outside the window', () => {
    show('[site](https://example.com)');
    const link = container.querySelector('a');
    expect(link?.getAttribute('target')).toBe('_blank');
    expect(link?.getAttribute('rel')).toContain('noopener');
  });
});

describe('long answers', () => {
  it('formats a few blocks at once and the rest shortly after, showing them as plain text meanwhile', async () => {
    const text = Array.from(
      { length: 60 },
      (_, index) => `## Part ${index}\n\nText ${index}.`,
    ).join('\n\n');
    show(text);
    const headings = () => container.querySelectorAll('h2').length;
    expect(headings()).toBeGreaterThan(0);
    expect(headings()).toBeLessThan(60);
    expect(container.querySelectorAll('.markdown--plain').length).toBeGreaterThan(0);
    expect(container.textContent).toContain('Text 59.');
    await vi.waitFor(() => expect(headings()).toBe(60));
    expect(container.querySelector('.markdown--plain')).toBeNull();
  });
});
