// OpenAI-compatible servers refuse tool-call ids longer than 64 characters. Within one request
// every id is mapped, the same id always to the same result, and no two ids to one result.

const MAX_ID_LENGTH = 64;

/** 32-bit FNV-1a over the UTF-16 code units of the text. */
export function fnv1a32(text: string): number {
  let hash = 2166136261;
  for (let index = 0; index < text.length; index++) {
    hash ^= text.charCodeAt(index);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

function shortened(id: string): string {
  if (id.length <= MAX_ID_LENGTH) return id;
  const hash = fnv1a32(id).toString(36);
  return `${id.slice(0, MAX_ID_LENGTH - 1 - hash.length)}_${hash}`;
}

/** A mapper for one request. */
export function createToolCallIdMapper(): (id: string) => string {
  const byOriginal = new Map<string, string>();
  const issued = new Set<string>();
  return (id) => {
    const known = byOriginal.get(id);
    if (known !== undefined) return known;
    const base = shortened(id);
    let result = base;
    for (let counter = 2; issued.has(result); counter++) {
      const suffix = `_${counter.toString(36)}`;
      result = base.slice(0, MAX_ID_LENGTH - suffix.length) + suffix;
    }
    byOriginal.set(id, result);
    issued.add(result);
    return result;
  };
}
