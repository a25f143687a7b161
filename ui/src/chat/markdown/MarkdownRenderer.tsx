// Answer text as Markdown, block by block. This module and its libraries load with the first
// answer shown.
import { memo, useEffect, useMemo, useRef, useState, type ReactElement } from 'react';
import 'katex/dist/katex.min.css';
import { formatBlock, formattedBlock } from './format-block';
import { splitGrowingText, type BlockSplit } from './markdown-blocks';

// Blocks not formatted yet are formatted until this much time has passed in one render (at
// least one each time); the rest shows as plain text until the next render shortly after, so a
// long answer never holds the window in one long task.
const FORMAT_BUDGET_MS = 8;

const Block = memo(function Block({
  element,
  text,
}: {
  element: ReactElement | null;
  text: string;
}) {
  return element !== null ? (
    <div className="markdown__block">{element}</div>
  ) : (
    <div className="markdown__block markdown--plain">{text}</div>
  );
});

function formatWithinBudget(blocks: readonly string[]): (ReactElement | null)[] {
  const started = performance.now();
  let spent = false;
  return blocks.map((block) => {
    const element = formattedBlock(block);
    if (element !== undefined || spent) return element ?? null;
    const fresh = formatBlock(block);
    spent = performance.now() - started >= FORMAT_BUDGET_MS;
    return fresh;
  });
}

export default function MarkdownRenderer({ text }: { text: string }) {
  const split = useRef<BlockSplit | null>(null);
  const blocks = useMemo(() => {
    split.current = splitGrowingText(split.current, text);
    return split.current.blocks;
  }, [text]);
  // Counts the renders that format blocks left over by earlier ones.
  const [pass, setPass] = useState(0);
  const elements = formatWithinBudget(blocks);
  const pending = elements.includes(null);

  useEffect(() => {
    if (!pending) return undefined;
    const timer = setTimeout(() => setPass((count) => count + 1));
    return () => clearTimeout(timer);
  }, [pending, pass, blocks]);

  return (
    <div className="markdown">
      {blocks.map((block, index) => (
        <Block key={index} element={elements[index]!} text={block} />
      ))}
    </div>
  );
}
