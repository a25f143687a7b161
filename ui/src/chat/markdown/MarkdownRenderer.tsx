// Answer text as Markdown with GitHub extensions, TeX math, highlighted code and diagrams. This
// module and its libraries load with the first answer shown.
import type { Element, ElementContent } from 'hast';
import { memo, useEffect, useMemo, useState } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import rehypeKatex from 'rehype-katex';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import 'katex/dist/katex.min.css';
import { CodeBlock } from './CodeBlock';
import { splitMarkdownBlocks } from './markdown-blocks';
import { MermaidDiagram } from './MermaidDiagram';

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
};

const remarkPlugins = [remarkGfm, remarkMath];
const rehypePlugins = [rehypeKatex];

const MarkdownBlock = memo(function MarkdownBlock({ text }: { text: string }) {
  return (
    <div className="markdown__block">
      <ReactMarkdown
        remarkPlugins={remarkPlugins}
        rehypePlugins={rehypePlugins}
        components={components}
      >
        {text}
      </ReactMarkdown>
    </div>
  );
});

// Blocks are formatted at most this many per commit; the rest shows as plain text meanwhile, so
// a long answer never holds the window in one long task.
const BLOCKS_PER_COMMIT = 12;

export default function MarkdownRenderer({ text }: { text: string }) {
  const blocks = useMemo(() => splitMarkdownBlocks(text), [text]);
  const [formatted, setFormatted] = useState(() => Math.min(blocks.length, BLOCKS_PER_COMMIT));

  useEffect(() => {
    if (formatted >= blocks.length) return undefined;
    const timer = setTimeout(() =>
      setFormatted((count) => Math.min(blocks.length, count + BLOCKS_PER_COMMIT)),
    );
    return () => clearTimeout(timer);
  }, [formatted, blocks.length]);

  return (
    <div className="markdown">
      {blocks.map((block, index) =>
        index < formatted ? (
          <MarkdownBlock key={index} text={block} />
        ) : (
          <div key={`plain-${index}`} className="markdown__block markdown--plain">
            {block}
          </div>
        ),
      )}
    </div>
  );
}
