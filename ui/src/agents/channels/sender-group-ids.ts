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

// What a sender id looks like on each platform, and what a line that is not one is called.
const SENDER_ID_FORMS: Record<string, { pattern: RegExp; what: string }> = {
  telegram: { pattern: /^\d+$/, what: 'a Telegram user ID: digits only' },
  discord: { pattern: /^\d+$/, what: 'a Discord user ID: digits only' },
  whatsapp: {
    pattern: /^\+?\d+$|^[^\s@:]+@[^\s@:]+$/,
    what: 'a WhatsApp phone number or JID',
  },
};

export interface ConnectionSenders {
  members: { senderIdentity: string; label: string | null }[];
  /** One sentence for each line whose sender id is not one of the platform's. */
  problems: string[];
}

/**
 * One sender id a line on the connection `connectionId` of `platform`, optionally followed by a
 * label; a line that already holds that connection's full identity is taken as it is.
 */
export function parseConnectionSenderLines(
  text: string,
  platform: string,
  connectionId: string,
): ConnectionSenders {
  const prefix = `${platform.toLowerCase()}:${connectionId}:`;
  const form = SENDER_ID_FORMS[platform.toLowerCase()];
  const members: ConnectionSenders['members'] = [];
  const problems: string[] = [];
  text.split('\n').forEach((raw, index) => {
    const line = raw.trim();
    if (!line) return;
    const [first = '', ...label] = line.split(/\s+/);
    const id = first.toLowerCase().startsWith(prefix.toLowerCase())
      ? first.slice(prefix.length)
      : first;
    if (form && !form.pattern.test(id)) {
      problems.push(`Line ${index + 1}: "${id}" is not ${form.what}.`);
      return;
    }
    members.push({ senderIdentity: `${prefix}${id}`, label: label.join(' ') || null });
  });
  return { members, problems };
}
