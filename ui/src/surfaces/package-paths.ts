// Where a path a custom view names lies in its package: resolved against the naming module's
// folder, "/" meaning the package root. Anything that could point outside the package is refused.
const REFUSED = ['://', '\0', '\\'];

/** The package path, or null when the path is unusable or climbs above the package root. */
export function resolveViewPath(fromPath: string, path: string): string | null {
  if (path === '' || REFUSED.some((marker) => path.includes(marker))) return null;
  const parts = path.startsWith('/') ? [] : fromPath.split('/').slice(0, -1);
  const segments = (path.startsWith('/') ? path.slice(1) : path).split('/');
  for (const [index, segment] of segments.entries()) {
    if (segment === '.') continue;
    if (segment === '..') {
      if (parts.length === 0) return null;
      parts.pop();
    } else if (segment === '') {
      return null;
    } else {
      parts.push(segment);
    }
    // A path ending in "." or ".." names a folder.
    if (index === segments.length - 1 && (segment === '.' || segment === '..')) return null;
  }
  return parts.length === 0 ? null : parts.join('/');
}

export const isRelativeSpecifier = (specifier: string) => specifier.startsWith('./') || specifier.startsWith('../');
