// Rendered answer text; the plain text shows until the renderer has loaded.
import { lazy, Suspense } from 'react';

const MarkdownRenderer = lazy(() => import('./MarkdownRenderer'));

export function Markdown({ text }: { text: string }) {
  return (
    <Suspense fallback={<div className="markdown markdown--plain">{text}</div>}>
      <MarkdownRenderer text={text} />
    </Suspense>
  );
}
