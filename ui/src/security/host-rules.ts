// The host entries of the network guard's block and allow lists, as the user types them.

const IPV4_PART = /^(0|[1-9]\d{0,2})$/;
const HOST_LABEL = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;

function isDottedIpv4(text: string): boolean {
  const parts = text.split('.');
  return parts.length === 4 && parts.every((part) => IPV4_PART.test(part) && Number(part) <= 255);
}

/** Trimmed, lower case, without trailing dots; null when it is not a host name or IPv4 address. */
export function normalizeHost(text: string): string | null {
  const host = text.trim().toLowerCase().replace(/\.+$/, '');
  if (isDottedIpv4(host)) return host;
  if (host === '') return null;
  return host.split('.').every((label) => HOST_LABEL.test(label)) ? host : null;
}

function urlHostName(text: string): string | null {
  try {
    return new URL(text).hostname;
  } catch {
    return null;
  }
}

/** The entry a typed text stands for: a wildcard "*.host", a URL's host or a host; else null. */
export function hostEntry(input: string): string | null {
  const text = input.trim();
  if (text === '') return null;
  if (text.startsWith('*.')) {
    const rest = normalizeHost(text.slice(2));
    return rest === null ? null : `*.${rest}`;
  }
  const fromUrl = urlHostName(text);
  const host = fromUrl === null || fromUrl === '' ? null : normalizeHost(fromUrl);
  return host ?? normalizeHost(text);
}

/** The list with the typed host added; null when the text names no host. */
export function withHost(hosts: readonly string[], input: string): string[] | null {
  const entry = hostEntry(input);
  if (entry === null) return null;
  return hosts.includes(entry) ? [...hosts] : [...hosts, entry];
}
