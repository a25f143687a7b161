// What a sender group's row in the settings says about the senders it admits.
import type { SenderGroupMember } from '../../data/sender-groups';
import { platformInfo } from './platforms';

export const BUILTIN_LABEL = 'Built-in';
export const BUILTIN_GROUP_TEXT =
  'Any sender on the bound channel can message the agent. Default for open broadcasts.';
export const EMPTY_GROUP_TEXT = 'Add senders to start using this group.';
export const NO_SENDERS_LABEL = 'No senders yet';

const SHOWN_SENDERS = 3;

/** "3 members · Telegram 2 · Discord 1": the count, then the members per platform, most first. */
export function senderGroupCountLine(members: readonly SenderGroupMember[]): string {
  const perPlatform = new Map<string, number>();
  for (const member of members) {
    const platform = member.senderIdentity.split(':')[0] ?? '';
    const name = platformInfo(platform)?.label ?? platform;
    perPlatform.set(name, (perPlatform.get(name) ?? 0) + 1);
  }
  const platforms = [...perPlatform]
    .sort(([a, countA], [b, countB]) => countB - countA || a.localeCompare(b))
    .map(([name, count]) => `${name} ${count}`);
  const count = `${members.length} ${members.length === 1 ? 'member' : 'members'}`;
  return [count, ...platforms].join(' · ');
}

/** The first three senders by label (else identity), " +{n} more" beyond them. */
export function senderGroupSendersLine(members: readonly SenderGroupMember[]): string {
  if (members.length === 0) return EMPTY_GROUP_TEXT;
  const shown = members
    .slice(0, SHOWN_SENDERS)
    .map((member) => member.label || member.senderIdentity)
    .join(', ');
  const more = members.length - SHOWN_SENDERS;
  return more > 0 ? `${shown} +${more} more` : shown;
}
