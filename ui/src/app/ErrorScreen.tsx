import { useState } from 'react';

export function ErrorScreen({ message, onRetry }: { message: string; onRetry: () => void }) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    navigator.clipboard
      ?.writeText(message)
      .then(() => setCopied(true))
      .catch(() => undefined);
  };
  return (
    <main className="startup-error" data-screen="startup-error">
      <h1>Vesk Tarn couldn't finish starting</h1>
      <pre className="startup-error-text">{message}</pre>
      <div className="startup-error-actions">
        <button type="button" onClick={copy}>
          {copied ? 'Copied' : 'Copy error'}
        </button>
        <button type="button" className="primary" onClick={onRetry}>
          Try again
        </button>
      </div>
    </main>
  );
}
