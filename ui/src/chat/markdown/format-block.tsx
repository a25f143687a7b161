// One answer block formatted as Markdown with GitHub extensions, TeX math, highlighted code and
// diagrams. A block's result depends on its text alone, so each text is formatted once and kept:
// while an answer streams only its last block is formatted anew.
import type { Element, ElementContent } from 'hast';
import type { ReactElement } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import rehypeKatex from 'rehype-katex';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import { CodeBlock } from './CodeBlock';
import { MermaidDiagram } from './MermaidDiagram';
import { RemoteImage } from './RemoteImage';

function textOf(nodes: readonly ElementContent[]): string {
  return nodes
    .map((node) =>
      node.type === 'text' ? node.value : node.type === 'element' ? textOf(node.children) : '',
    )
    .join('');
}

function languageOf(code: Element): string {
  const classes = code.properties.className;
  const list = Array.isArray(classes) ? classes : [];
  const language = list.map(String).find((name) => name.startsWith('language-'));
  return language ? language.slice('language-'.length) : '';
}

const components: Components = {
  pre({ node }) {
    const code = node?.children.find(
      (child): child is Element => child.type === 'element' && child.tagName === 'code',
    );
    if (!code) return <pre>{textOf(node?.children ?? [])}</pre>;
    const text = textOf(code.children).replace(/\n$/, '');
    const language = languageOf(code);
    if (language.toLowerCase() === 'mermaid') return <MermaidDiagram source={text} />;
    return <CodeBlock code={text} language={language} />;
  },
  a({ href, children }) {
    return (
      <a href={href} target="_blank" rel="noreferrer noopener">
        {children}
      </a>
    );
  },
  img({ src, alt }) {
    return <RemoteImage src={typeof src === 'string' ? src : undefined} alt={alt} />;
  },
};

const remarkPlugins = [remarkGfm, remarkMath];
const rehypePlugins = [rehypeKatex];

// Enough for several long answers on screen; the least recently used blocks go first.
const KEPT_BLOCKS = 4000;
const formatted = new Map<string, ReactElement>();

/** The block's elements when its text has been formatted before. */
export function formattedBlock(text: string): ReactElement | undefined {
  const element = formatted.get(text);
  if (element !== undefined) {
    formatted.delete(text);
    formatted.set(text, element);
  }
  return element;
}

/** Formats the block and keeps the result for its text. */
export function formatBlock(text: string): ReactElement {
  const element = ReactMarkdown({ children: text, remarkPlugins, rehypePlugins, components });
  formatted.set(text, element);
  if (formatted.size > KEPT_BLOCKS) formatted.delete(formatted.keys().next().value!);
  return element;
}
