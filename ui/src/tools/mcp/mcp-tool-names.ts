// Model names of MCP tools: collision-free across servers, at most 64 characters, and mapped back
// to their server and tool for the life of the interface.

export interface McpToolAddress {
  serverId: string;
  toolName: string;
}

const MAX_NAME_LENGTH = 64;

/** The 53-bit cyrb53 hash of a string's UTF-16 code units. */
export function cyrb53(text: string, seed: number): number {
  let h1 = 3735928559 ^ seed;
  let h2 = 1103547991 ^ seed;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ unit, 2654435761);
    h2 = Math.imul(h2 ^ unit, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507);
  h1 ^= Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507);
  h2 ^= Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (h2 & 2097151) * 4294967296 + (h1 >>> 0);
}

function toolPart(toolName: string): string {
  const part = toolName
    .trim()
    .replace(/[^A-Za-z0-9_-]+/g, '_')
    .replace(/_+/g, '_')
    .replace(/^_+|_+$/g, '');
  return part === '' ? 'tool' : part;
}

const addresses = new Map<string, McpToolAddress>();

/** "mcp_{hash}_{tool}", remembered so that parseMcpToolName finds its way back. */
export function buildMcpToolName(serverId: string, toolName: string): string {
  const key = `${serverId}\u0000${toolName}`;
  const prefix = `mcp_${cyrb53(key, key.length).toString(36)}_`;
  const part = toolPart(toolName);
  const name = prefix + part.slice(0, Math.max(1, MAX_NAME_LENGTH - prefix.length));
  addresses.set(name, { serverId, toolName });
  return name;
}

/** The server and tool of a model name; also reads the older "mcp__{n}__{id}__{tool}" form. */
export function parseMcpToolName(name: string): McpToolAddress | null {
  const known = addresses.get(name);
  if (known) return known;
  const older = /^mcp__(\d+)__/.exec(name);
  if (!older) return null;
  const length = Number(older[1]);
  const rest = name.slice(older[0].length);
  const serverId = rest.slice(0, length);
  const after = rest.slice(length);
  if (serverId.length !== length || !after.startsWith('__')) return null;
  return { serverId, toolName: after.slice(2) };
}
