// Images from other computers: the page's own policy lets it load images only from the app, so
// one from elsewhere is fetched by the backend and shown from a local object URL.
import { useEffect, useState } from 'react';
import { shellFetch } from './http';

// Larger than any picture an answer or a catalogue shows.
const MAX_IMAGE_BYTES = 16 * 1024 * 1024;
// As long as the web tools wait for a page.
const IMAGE_TIME_LIMIT_MS = 15_000;

export type FetchedImage =
  | { state: 'loading' }
  | { state: 'shown'; url: string }
  // The server sent the request on to `url`, which is not fetched unasked.
  | { state: 'moved'; url: string }
  | { state: 'failed' };

type Fetched = { blob: Blob } | { movedTo: string };

async function fetchImage(url: string, signal: AbortSignal, followRedirects: boolean): Promise<Fetched> {
  const response = await shellFetch(url, {
    method: 'GET',
    signal,
    ...(followRedirects ? {} : { maxRedirections: 0 }),
  });
  if (response.status >= 300 && response.status < 400) {
    await response.body?.cancel().catch(() => undefined);
    const location = response.headers.get('location');
    if (!location) throw new Error('redirect without a location');
    return { movedTo: new URL(location, url).href };
  }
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
  return { blob: new Blob(chunks as BlobPart[], { type }) };
}

/**
 * The image at `url` once fetched; nothing is fetched while `url` is null. A redirect is not
 * followed unless `followRedirects` (for addresses the app's own catalogue gives, not ones a model
 * wrote), and a fetch still going after IMAGE_TIME_LIMIT_MS fails.
 */
export function useFetchedImage(url: string | null, { followRedirects = false } = {}): FetchedImage | null {
  const [image, setImage] = useState<FetchedImage | null>(null);
  useEffect(() => {
    if (url === null) {
      setImage(null);
      return undefined;
    }
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), IMAGE_TIME_LIMIT_MS);
    let current = true;
    let objectUrl: string | null = null;
    setImage({ state: 'loading' });
    fetchImage(url, controller.signal, followRedirects)
      .then((fetched) => {
        if (!current) return;
        if ('movedTo' in fetched) {
          setImage({ state: 'moved', url: fetched.movedTo });
          return;
        }
        objectUrl = URL.createObjectURL(fetched.blob);
        setImage({ state: 'shown', url: objectUrl });
      })
      .catch(() => {
        if (current) setImage({ state: 'failed' });
      })
      .finally(() => clearTimeout(timer));
    return () => {
      current = false;
      clearTimeout(timer);
      controller.abort();
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
  }, [url, followRedirects]);
  return image;
}
