// Sender group ids (lower-case letters, digits, "_" and "-", made from names for new groups)
// and the sender identities listed in a group.
import { ANYONE_GROUP_ID } from '../../data/sender-groups';

export function normalizeGroupId(id: string): string {
  return id
    .toLowerCase()
    .replace(/[^a-z0-9_-]+/g, '-')
    .replace(/-{2,}/g, '-')
    .replace(/^-+|-+$/g, '');
}

/** Normalised, without blanks or repeats; none stays none, which admits nobody. */
export function normalizeSenderGroupIds(ids: readonly string[]): string[] {
  return [
    ...new Set(ids.map((id) => (id === ANYONE_GROUP_ID ? id : normalizeGroupId(id))).filter(Boolean)),
  ];
}

/** The id of a new group named `name`: from the name ("group" when empty), made unique. */
export function newGroupId(name: string, taken: readonly string[]): string {
  const base = normalizeGroupId(name) || 'group';
  if (!taken.includes(base)) return base;
  let number = 2;
  while (taken.includes(`${base}-${number}`)) number += 1;
  return `${base}-${number}`;
}

/**
 * One identity a line, "platform:connection:sender" (the platform lower-cased), optionally
 * followed by a label.
 */
export function parseSenderLines(text: string): { senderIdentity: string; label: string | null }[] {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter(Boolean)
    .map((line) => {
      const [identity = '', ...label] = line.split(/\s+/);
      const [platform = '', ...rest] = identity.split(':');
      return { senderIdentity: [platform.toLowerCase(), ...rest].join(':'), label: label.join(' ') || null };
    });
}


/**
 * One sender id a line on the connection `connectionId` of `platform`, optionally followed by a
 * label; a line that already holds that connection's full identity is taken as it is.
 */
export function parseConnectionSenderLines(
  text: string,
  platform: string,
  connectionId: string,
): { senderIdentity: string; label: string | null }[] {
  const prefix = `${platform.toLowerCase()}:${connectionId}:`;
  const lines = text
    .split('\n')
    .map((line) => line.trim())
    .filter(Boolean)
    .map((line) => (line.toLowerCase().startsWith(prefix.toLowerCase()) ? line : `${prefix}${line}`));
  return parseSenderLines(lines.join('\n'));
}
