const urlSafeAlphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-';

/** A random record id over the 64 URL-safe symbols, one secure random byte per symbol. */
export function createId(length = 21): string {
  const bytes = crypto.getRandomValues(new Uint8Array(length));
  let id = '';
  for (const byte of bytes) id += urlSafeAlphabet[byte & 63];
  return id;
}
