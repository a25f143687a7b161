// Rendered answer text; the plain text shows until the renderer has loaded.
import { lazy, Suspense } from 'react';
import { partialText } from './partial-text';

const MarkdownRenderer = lazy(() => import('./MarkdownRenderer'));

/** `streaming`: the text is still growing. */
export function Markdown({ text, streaming = false }: { text: string; streaming?: boolean }) {
  const shown = streaming ? partialText(text) : text;
  return (
    <Suspense fallback={<div className="markdown markdown--plain">{shown}</div>}>
      <MarkdownRenderer text={shown} />
    </Suspense>
  );
}
