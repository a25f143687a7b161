// Asks the highlighting worker for a code block's HTML; without workers (or when the worker
// cannot start) the highlighter runs on this thread instead.

type Highlight = (code: string, language: string) => Promise<string | null>;

let highlight: Highlight | null = null;

function onThisThread(): Highlight {
  return async (code, language) => (await import('./highlighter')).highlightCode(code, language);
}

function inWorker(): Highlight {
  const worker = new Worker(new URL('./highlighter.worker.ts', import.meta.url), {
    type: 'module',
  });
  const pending = new Map<number, (html: string | null) => void>();
  let nextId = 1;
  worker.onmessage = (event: MessageEvent<{ id: number; html: string | null }>) => {
    pending.get(event.data.id)?.(event.data.html);
    pending.delete(event.data.id);
  };
  worker.onerror = () => {
    worker.terminate();
    highlight = onThisThread();
    for (const resolve of pending.values()) resolve(null);
    pending.clear();
  };
  return (code, language) =>
    new Promise((resolve) => {
      const id = nextId++;
      pending.set(id, resolve);
      worker.postMessage({ id, code, language });
    });
}

/** The block as highlighted HTML, or null for an unknown language or a failure. */
export function highlightCodeBlock(code: string, language: string): Promise<string | null> {
  highlight ??= typeof Worker === 'function' ? inWorker() : onThisThread();
  return highlight(code, language);
}
