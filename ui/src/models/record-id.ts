const URL_SAFE_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-';

/** A random 21-character record id over the 64 URL-safe symbols, one secure random byte each. */
export function newRecordId(): string {
  let id = '';
  for (const byte of crypto.getRandomValues(new Uint8Array(21))) id += URL_SAFE_ALPHABET[byte & 63];
  return id;
}
