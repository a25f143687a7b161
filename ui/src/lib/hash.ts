// A short, stable hash of a text for names and keys (FNV-1a, in base 36); not for secrets.

/** 32-bit FNV-1a over UTF-16 code units, written in base 36. */
export function fnv1aBase36(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(36);
}
