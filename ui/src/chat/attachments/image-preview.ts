// Screen previews of stored images, read once per stored copy and kept while the page lives.
import { useEffect, useState } from 'react';
import { invoke } from '../../lib/backend';

// The newest previews read; the oldest is let go first.
const KEPT_PREVIEWS = 200;
const previews = new Map<string, Promise<string | null>>();

/** The stored image's preview as a data URL, or null when it cannot be read. */
export function storedImagePreview(storagePath: string): Promise<string | null> {
  const known = previews.get(storagePath);
  if (known) return known;
  const preview = invoke('attachment_read_stored_image_preview', { storagePath }).then(
    (image) => `data:${image.mediaType};base64,${image.data}`,
    () => {
      // A later look tries again: the copy may be readable then.
      previews.delete(storagePath);
      return null;
    },
  );
  previews.set(storagePath, preview);
  if (previews.size > KEPT_PREVIEWS) previews.delete(previews.keys().next().value!);
  return preview;
}

/** The preview once read; null while reading and when it cannot be read. */
export function useStoredImagePreview(storagePath: string): string | null {
  const [preview, setPreview] = useState<{ path: string; url: string | null } | null>(null);
  useEffect(() => {
    let current = true;
    void storedImagePreview(storagePath).then((url) => {
      if (current) setPreview({ path: storagePath, url });
    });
    return () => {
      current = false;
    };
  }, [storagePath]);
  return preview?.path === storagePath ? preview.url : null;
}
