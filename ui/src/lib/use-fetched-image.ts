// Images from other computers: the page's own policy lets it load images only from the app, so
// one from elsewhere is fetched by the backend and shown from a local object URL.
import { useEffect, useState } from 'react';
import { shellFetch } from './http';

// Larger than any picture an answer or a catalogue shows.
const MAX_IMAGE_BYTES = 16 * 1024 * 1024;

export type FetchedImage = { state: 'loading' } | { state: 'shown'; url: string } | { state: 'failed' };

async function fetchImage(url: string, signal: AbortSignal): Promise<Blob> {
  const response = await shellFetch(url, { method: 'GET', signal });
  const type = response.headers.get('content-type')?.split(';')[0]?.trim().toLowerCase() ?? '';
  if (!response.ok || !type.startsWith('image/') || !response.body) throw new Error('not an image');
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    length += value.length;
    if (length > MAX_IMAGE_BYTES) {
      await reader.cancel().catch(() => undefined);
      throw new Error('image too large');
    }
    chunks.push(value);
  }
  return new Blob(chunks as BlobPart[], { type });
}

/** The image at `url` once fetched; nothing is fetched while `url` is null. */
export function useFetchedImage(url: string | null): FetchedImage | null {
  const [image, setImage] = useState<FetchedImage | null>(null);
  useEffect(() => {
    if (url === null) {
      setImage(null);
      return undefined;
    }
    const controller = new AbortController();
    let objectUrl: string | null = null;
    setImage({ state: 'loading' });
    fetchImage(url, controller.signal)
      .then((blob) => {
        if (controller.signal.aborted) return;
        objectUrl = URL.createObjectURL(blob);
        setImage({ state: 'shown', url: objectUrl });
      })
      .catch(() => {
        if (!controller.signal.aborted) setImage({ state: 'failed' });
      });
    return () => {
      controller.abort();
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
  }, [url]);
  return image;
}
