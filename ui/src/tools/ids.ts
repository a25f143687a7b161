// Random ids for records the tool layer creates (tasks, approval requests, rules).
const urlSafeAlphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-';

/** 21 symbols over the 64 URL-safe ones, one secure random byte per symbol. */
export function createToolId(length = 21): string {
  let id = '';
  for (const byte of crypto.getRandomValues(new Uint8Array(length))) id += urlSafeAlphabet[byte & 63];
  return id;
}
