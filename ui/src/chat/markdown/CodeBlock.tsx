// A fenced code block: plain text at once, highlighted once the grammar has loaded and the text
// has stopped changing for a moment.
import { useEffect, useState } from 'react';
import { highlightCodeBlock } from './highlight-client';

const SETTLE_MS = 120;

export function CodeBlock({ code, language }: { code: string; language: string }) {
  const [html, setHtml] = useState<{ code: string; html: string } | null>(null);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (language === '') return undefined;
    let cancelled = false;
    const timer = setTimeout(() => {
      void highlightCodeBlock(code, language)
        .then((highlighted) => {
          if (!cancelled && highlighted !== null) setHtml({ code, html: highlighted });
        })
        .catch(() => undefined);
    }, SETTLE_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [code, language]);

  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    navigator.clipboard?.writeText(code).then(
      () => setCopied(true),
      () => undefined,
    );
  };
  const current = html?.code === code ? html.html : null;
  return (
    <figure className="code-block" data-language={language || undefined}>
      <figcaption className="code-block__bar">
        <span className="code-block__language">{language || 'text'}</span>
        <button type="button" className="code-block__copy" onClick={copy}>
          {copied ? 'Copied' : 'Copy'}
        </button>
      </figcaption>
      {current !== null ? (
        <div
          className="code-block__body"
          data-highlighted="true"
          dangerouslySetInnerHTML={{ __html: current }}
        />
      ) : (
        <pre className="code-block__body">
          <code>{code}</code>
        </pre>
      )}
    </figure>
  );
}
