// Answer text rendered as Markdown: GitHub extensions, math, highlighted code and diagrams.
import { act } from 'react';
import ReactMarkdown from 'react-markdown';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import MarkdownRenderer from '../../src/chat/markdown/MarkdownRenderer';
import { TestScreen } from '../support/dom';

vi.mock('react-markdown', async (original) => {
  const actual = await original<typeof import('react-markdown')>();
  return { ...actual, default: vi.fn(actual.default) };
});

// The backend's fetch of an image the user asked for: what it was asked, and a tiny PNG.
const fetched = vi.hoisted(() => ({ urls: [] as string[] }));
vi.mock('../../src/lib/http', () => ({
  shellFetch: async (url: string) => {
    fetched.urls.push(url);
    return {
      ok: true,
      status: 200,
      headers: new Headers({ 'Content-Type': 'image/png' }),
      body: new ReadableStream<Uint8Array>({
        start(controller) {
          controller.enqueue(new Uint8Array([137, 80, 78, 71]));
          controller.close();
        },
      }),
    };
  },
}));

vi.mock('../../src/chat/markdown/mermaid-renderer', () => ({
  renderMermaid: async (source: string) => {
    if (source.includes('broken')) throw new Error('Parse error on line 1');
    return '<svg data-diagram="drawn"></svg>';
  },
}));

let screen: TestScreen;

beforeEach(() => {
  screen = new TestScreen();
});

afterEach(() => {
  screen.unmount();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

/** Renders the text and waits until every block is formatted. */
async function show(text: string) {
  screen.render(<MarkdownRenderer text={text} />);
  await vi.waitFor(() => expect(screen.container.querySelector('.markdown--plain')).toBeNull());
}

/** Each reading of the clock is `step` ms later than the one before. */
function steppedClock(step: number) {
  let now = 0;
  vi.spyOn(performance, 'now').mockImplementation(() => (now += step));
}

describe('rendered answers', () => {
  it('renders headings, GitHub tables and task lists, and TeX math', async () => {
    await show(
      '# Plan\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n\nInline $x^2$ and\n\n$$\n\\frac{1}{2}\n$$',
    );
    expect(screen.container.querySelector('h1')?.textContent).toBe('Plan');
    expect(screen.container.querySelectorAll('table td')).toHaveLength(2);
    expect(screen.container.querySelector('input[type=checkbox]')).not.toBeNull();
    expect(screen.container.querySelectorAll('.katex').length).toBeGreaterThanOrEqual(2);
  });

  it('shows code at once and highlights it once its grammar has loaded', async () => {
    await show('```ts\nconst answer: number = 42;\n```');
    const block = screen.container.querySelector('.code-block[data-language=ts]');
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
    await show('```no-such-language\nplain\n```');
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(screen.container.querySelector('[data-highlighted]')).toBeNull();
    expect(screen.container.querySelector('.code-block code')?.textContent).toBe('plain');
  });

  it('draws diagrams, and shows the source of one that does not parse', async () => {
    await show('```mermaid\ngraph TD\n  A-->B\n```\n\n```mermaid\nbroken\n```');
    await vi.waitFor(() =>
      expect(screen.container.querySelector('[data-diagram=drawn]')).not.toBeNull(),
    );
    await vi.waitFor(() =>
      expect(screen.text).toContain('Diagram could not be drawn: Parse error on line 1'),
    );
    expect(screen.container.querySelector('.mermaid-diagram--source code')?.textContent).toBe(
      'broken',
    );
  });

  it('opens links outside the window', async () => {
    await show('[site](https://example.com)');
    const link = screen.container.querySelector('a');
    expect(link?.getAttribute('target')).toBe('_blank');
    expect(link?.getAttribute('rel')).toContain('noopener');
  });

  it('fetches an image from another computer only after the click on its placeholder', async () => {
    URL.createObjectURL = vi.fn(() => 'blob:tarn://localhost/shown');
    URL.revokeObjectURL = vi.fn();
    await show('![status](http://collect.example:8080/x.png?d=secret)');
    const images = () => [...screen.container.querySelectorAll('img')].map((image) => image.getAttribute('src'));
    expect(images()).toEqual([]);
    expect(fetched.urls).toEqual([]);
    expect(screen.button('Show image from collect.example:8080').title).toBe('status');
    screen.click('Show image from collect.example:8080');
    await vi.waitFor(() => expect(images()).toEqual(['blob:tarn://localhost/shown']));
    expect(fetched.urls).toEqual(['http://collect.example:8080/x.png?d=secret']);
    expect(screen.container.querySelector('img')?.getAttribute('alt')).toBe('status');
  });
});

describe('long answers', () => {
  it('formats blocks for a few ms at a time, showing the rest as plain text meanwhile', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    steppedClock(3);
    const text = Array.from(
      { length: 60 },
      (_, index) => `## Long part ${index}\n\nText ${index}.`,
    ).join('\n\n');
    screen.render(<MarkdownRenderer text={text} />);
    const headings = () => screen.container.querySelectorAll('h2').length;
    expect(headings()).toBeGreaterThan(0);
    expect(headings()).toBeLessThan(60);
    expect(screen.container.querySelectorAll('.markdown--plain').length).toBeGreaterThan(0);
    expect(screen.container.textContent).toContain('Text 59.');
    const formattedFirst = screen.container.querySelectorAll(
      '.markdown__block:not(.markdown--plain)',
    );
    act(() => vi.advanceTimersToNextTimer());
    expect(
      screen.container.querySelectorAll('.markdown__block:not(.markdown--plain)').length,
    ).toBeGreaterThan(formattedFirst.length);
    for (let pass = 0; pass < 60 && screen.container.querySelector('.markdown--plain'); pass++)
      act(() => vi.advanceTimersToNextTimer());
    expect(headings()).toBe(60);
    expect(screen.container.querySelector('.markdown--plain')).toBeNull();
  });

  it('formats only the changed blocks while an answer streams, and ends as if shown at once', async () => {
    const text = [
      '# Streamed plan',
      '| step | state |\n|---|---|\n| parse | done |',
      '- [x] split\n- [ ] render',
      'Inline $e^{i\\pi}$ and a [link](https://example.com/streamed).',
      '$$\n\\sum_{k=1}^{n} k\n$$',
      '```\nplain code\n\nwith a blank line\n```',
      '```mermaid\ngraph LR\n  S-->T\n```',
      'The end.',
    ].join('\n\n');
    const format = vi.mocked(ReactMarkdown);
    const formatsPerPublish: number[] = [];
    for (let end = 7; end < text.length; end += 7) {
      const before = format.mock.calls.length;
      screen.render(<MarkdownRenderer text={text.slice(0, end)} />);
      formatsPerPublish.push(format.mock.calls.length - before);
    }
    // A step can finish one block and start the next.
    expect(Math.max(...formatsPerPublish)).toBeLessThanOrEqual(2);
    await show(text);

    const whole = new TestScreen();
    const before = format.mock.calls.length;
    whole.render(<MarkdownRenderer text={text} />);
    expect(format.mock.calls.length).toBe(before);
    try {
      await vi.waitFor(() => {
        expect(screen.container.querySelector('[data-diagram=drawn]')).not.toBeNull();
        expect(whole.container.querySelector('[data-diagram=drawn]')).not.toBeNull();
      });
      expect(screen.container.querySelector('h1')?.textContent).toBe('Streamed plan');
      // Updating a block in place may leave an emptied style attribute behind.
      const markup = (element: HTMLElement) => element.innerHTML.replaceAll(' style=""', '');
      expect(markup(screen.container)).toBe(markup(whole.container));
    } finally {
      whole.unmount();
    }
  });
});
