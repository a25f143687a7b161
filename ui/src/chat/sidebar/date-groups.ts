// The date groups of a sidebar list: pinned chats, then by the day of their last update.
import { storedTimeMs } from '../../data/time';

export const DATE_GROUPS = ['Pinned', 'Today', 'Yesterday', 'Past 7 days', 'Past 30 days', 'Older'] as const;
export type DateGroup = (typeof DATE_GROUPS)[number];

type DatedChat = { pinnedAt: string | null; updatedAt: string };

const DAY_MS = 86_400_000;

type Midnights = { today: number; yesterday: number; week: number; month: number };

function midnightsOf(now: Date): Midnights {
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  return { today, yesterday: today - DAY_MS, week: today - 7 * DAY_MS, month: today - 30 * DAY_MS };
}

function groupOf(chat: DatedChat, midnights: Midnights): DateGroup {
  if (chat.pinnedAt !== null) return 'Pinned';
  const updated = storedTimeMs(chat.updatedAt);
  if (updated >= midnights.today) return 'Today';
  if (updated >= midnights.yesterday) return 'Yesterday';
  if (updated >= midnights.week) return 'Past 7 days';
  if (updated >= midnights.month) return 'Past 30 days';
  return 'Older';
}

/** The non-empty groups in their order, each keeping the list's order; days end at local midnight. */
export function groupByDate<T extends DatedChat>(chats: readonly T[], now: Date): { label: DateGroup; chats: T[] }[] {
  const midnights = midnightsOf(now);
  const groups = new Map<DateGroup, T[]>(DATE_GROUPS.map((label) => [label, []]));
  for (const chat of chats) groups.get(groupOf(chat, midnights))!.push(chat);
  return DATE_GROUPS.flatMap((label) => {
    const members = groups.get(label)!;
    return members.length > 0 ? [{ label, chats: members }] : [];
  });
}

/** The group a chat falls into now. */
export function dateGroupOf(chat: DatedChat, now: Date): DateGroup {
  return groupOf(chat, midnightsOf(now));
}
