// A "mermaid" fence drawn as a diagram once it has stopped changing; its source while loading
// and when it does not parse.
import { useEffect, useState } from 'react';

const SETTLE_MS = 300;

type Drawing = { source: string; svg: string } | { source: string; error: string };

function isDark(): boolean {
  return document.documentElement.getAttribute('data-theme') === 'dark';
}

export function MermaidDiagram({ source }: { source: string }) {
  const [drawing, setDrawing] = useState<Drawing | null>(null);

  useEffect(() => {
    let cancelled = false;
    const timer = setTimeout(() => {
      void import('./mermaid-renderer')
        .then(({ renderMermaid }) => renderMermaid(source, isDark()))
        .then(
          (svg) => !cancelled && setDrawing({ source, svg }),
          (error: unknown) =>
            !cancelled &&
            setDrawing({ source, error: error instanceof Error ? error.message : String(error) }),
        );
    }, SETTLE_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [source]);

  const current = drawing?.source === source ? drawing : null;
  if (current && 'svg' in current) {
    return (
      <div
        className="mermaid-diagram"
        role="img"
        aria-label="Diagram"
        dangerouslySetInnerHTML={{ __html: current.svg }}
      />
    );
  }
  return (
    <figure className="mermaid-diagram mermaid-diagram--source">
      <pre>
        <code>{source}</code>
      </pre>
      {current && 'error' in current && (
        <figcaption className="warning">Diagram could not be drawn: {current.error}</figcaption>
      )}
    </figure>
  );
}
