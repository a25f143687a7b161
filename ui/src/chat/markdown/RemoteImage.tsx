// An image of an answer. One from another computer is fetched only once the user asks for it: its
// address can carry what a model was told to send out.
import { useState } from 'react';

/** The host an image would be fetched from, or null when showing it sends nothing out. */
export function remoteImageHost(src: string): string | null {
  try {
    const url = new URL(src, window.location.href);
    if (url.protocol === 'data:' || url.protocol === 'blob:') return null;
    if (url.origin === window.location.origin) return null;
    return url.host || url.protocol;
  } catch {
    return null;
  }
}

export function RemoteImage({ src, alt }: { src?: string | undefined; alt?: string | undefined }) {
  const [shown, setShown] = useState(false);
  if (!src) return null;
  const host = remoteImageHost(src);
  if (host === null || shown) return <img src={src} alt={alt ?? ''} />;
  return (
    <button type="button" className="markdown__remote-image" title={alt || undefined} onClick={() => setShown(true)}>
      {`Show image from ${host}`}
    </button>
  );
}
