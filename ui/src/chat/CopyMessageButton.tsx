// Puts a message's text on the clipboard; says so when that fails. The button's word is drawn by
// the style sheet, so the message's own text stays its text.
import { useState } from 'react';

export function CopyMessageButton({ text }: { text: string }) {
  const [failed, setFailed] = useState(false);
  const copy = () => {
    setFailed(false);
    const clipboard = navigator.clipboard as Clipboard | undefined;
    if (!clipboard) return setFailed(true);
    clipboard.writeText(text).catch((error: unknown) => {
      console.error('[chat] failed to copy a message', error);
      setFailed(true);
    });
  };
  return (
    <>
      <button type="button" className="message__copy" aria-label="Copy message" onClick={copy} />
      {failed && <span role="alert">Failed to copy message.</span>}
    </>
  );
}
