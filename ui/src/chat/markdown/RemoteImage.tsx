// An image of an answer. One from another computer is fetched only once the user asks for it: its
// address can carry what a model was told to send out.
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

function AskedImage({ src, alt, host }: { src: string; alt: string; host: string }) {
  const image = useFetchedImage(src);
  if (image?.state === 'shown') return <img src={image.url} alt={alt} />;
  if (image?.state === 'failed') return <span className="markdown__remote-image">{`The image from ${host} could not be shown.`}</span>;
  return <span className="markdown__remote-image">{`Loading the image from ${host}…`}</span>;
}

export function RemoteImage({ src, alt }: { src?: string | undefined; alt?: string | undefined }) {
  const [asked, setAsked] = useState(false);
  if (!src) return null;
  const host = remoteImageHost(src);
  if (host === null) return <img src={src} alt={alt ?? ''} />;
  if (asked) return <AskedImage src={src} alt={alt ?? ''} host={host} />;
  return (
    <button type="button" className="markdown__remote-image" title={alt || undefined} onClick={() => setAsked(true)}>
      {`Show image from ${host}`}
    </button>
  );
}
