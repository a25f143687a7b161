// Which date groups of the sidebar's lists are open; those inside a folder start collapsed.
import { useState } from 'react';
import type { DateGroup } from './date-groups';

export interface OpenDateGroups {
  isOpen(list: string, group: DateGroup, inFolder: boolean): boolean;
  toggle(list: string, group: DateGroup, inFolder: boolean): void;
  open(list: string, group: DateGroup): void;
}

export function useOpenDateGroups(): OpenDateGroups {
  const [chosen, setChosen] = useState<ReadonlyMap<string, boolean>>(new Map());
  const key = (list: string, group: DateGroup) => `${list}/${group}`;
  const isOpen = (list: string, group: DateGroup, inFolder: boolean) =>
    chosen.get(key(list, group)) ?? !inFolder;
  const set = (list: string, group: DateGroup, open: boolean) =>
    setChosen((current) => new Map(current).set(key(list, group), open));
  return {
    isOpen,
    toggle: (list, group, inFolder) => set(list, group, !isOpen(list, group, inFolder)),
    open: (list, group) => set(list, group, true),
  };
}
