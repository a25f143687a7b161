// An image of an answer. One from another computer is fetched only once the user asks for it: its
// address can carry what a model was told to send out. One that its server sends elsewhere is
// asked about again, naming the host it would then come from.
import { useState } from 'react';
import { useFetchedImage } from '../../lib/use-fetched-image';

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

function Ask({ host, alt, onAsk }: { host: string; alt: string; onAsk: () => void }) {
  return (
    <button type="button" className="markdown__remote-image" title={alt || undefined} onClick={onAsk}>
      {`Show image from ${host}`}
    </button>
  );
}

export function RemoteImage({ src, alt = '' }: { src?: string | undefined; alt?: string | undefined }) {
  // The address the user agreed to fetch.
  const [asked, setAsked] = useState<string | null>(null);
  const image = useFetchedImage(asked);
  if (!src) return null;
  const srcHost = remoteImageHost(src);
  if (srcHost === null) return <img src={src} alt={alt} />;
  if (asked === null) return <Ask host={srcHost} alt={alt} onAsk={() => setAsked(src)} />;
  const host = remoteImageHost(asked) ?? srcHost;
  if (image?.state === 'shown') return <img src={image.url} alt={alt} />;
  const movedTo = image?.state === 'moved' && image.url !== asked ? image.url : null;
  const movedHost = movedTo === null ? null : remoteImageHost(movedTo);
  if (movedTo !== null && movedHost !== null) return <Ask host={movedHost} alt={alt} onAsk={() => setAsked(movedTo)} />;
  if (image?.state === 'failed' || image?.state === 'moved') {
    return <span className="markdown__remote-image">{`The image from ${host} could not be shown.`}</span>;
  }
  return <span className="markdown__remote-image">{`Loading the image from ${host}…`}</span>;
}
