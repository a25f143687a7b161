// Where a path a custom view names lies in its package: resolved against the naming module's
// folder, "/" meaning the package root. Anything that could point outside the package is refused.
const REFUSED = ['://', '\0', '\\'];

/** The package path, or null when the path is unusable or climbs above the package root. */
export function resolveViewPath(fromPath: string, path: string): string | null {
  if (path === '' || REFUSED.some((marker) => path.includes(marker))) return null;
  const parts = path.startsWith('/') ? [] : fromPath.split('/').slice(0, -1);
  const segments = (path.startsWith('/') ? path.slice(1) : path).split('/');
  // A path ending in "." or ".." names a folder.
  if (['.', '..'].includes(segments.at(-1)!)) return null;
  for (const segment of segments) {
    if (segment === '') return null;
    if (segment === '.') continue;
    if (segment !== '..') parts.push(segment);
    else if (parts.pop() === undefined) return null;
  }
  return parts.length === 0 ? null : parts.join('/');
}
