// Which of the three sidebar sections are collapsed: kept in the settings, except that collapsing
// during a search counts only for that query.
import { useEffect, useState } from 'react';
import { getSetting, setSetting } from '../../data/settings';

const COLLAPSE_SETTINGS = {
  recents: 'chat_recents_collapsed',
  folders: 'chat_folders_collapsed',
  unfiled: 'chat_unfiled_collapsed',
} as const;
export type SectionKey = keyof typeof COLLAPSE_SETTINGS;
type Collapsed = Record<SectionKey, boolean>;

export function useCollapsedSections(query: string): {
  isCollapsed(key: SectionKey): boolean;
  toggle(key: SectionKey): void;
} {
  const [stored, setStored] = useState<Collapsed>({ recents: false, folders: false, unfiled: false });
  const [forQuery, setForQuery] = useState<{ query: string; collapsed: Partial<Collapsed> }>({
    query: '',
    collapsed: {},
  });
  useEffect(() => {
    for (const key of Object.keys(COLLAPSE_SETTINGS) as SectionKey[]) {
      getSetting<boolean>(COLLAPSE_SETTINGS[key])
        .then((value) => {
          if (value === true) setStored((current) => ({ ...current, [key]: true }));
        })
        .catch((error: unknown) => console.error('[sidebar] failed to read a section state', error));
    }
  }, []);
  const searching = query !== '';
  const overrides = searching && forQuery.query === query ? forQuery.collapsed : {};
  const isCollapsed = (key: SectionKey) => overrides[key] ?? stored[key];
  const toggle = (key: SectionKey) => {
    const next = !isCollapsed(key);
    if (searching) {
      setForQuery({ query, collapsed: { ...overrides, [key]: next } });
      return;
    }
    setStored((current) => ({ ...current, [key]: next }));
    setSetting(COLLAPSE_SETTINGS[key], next).catch((error: unknown) =>
      console.error('[sidebar] failed to save a section state', error),
    );
  };
  return { isCollapsed, toggle };
}
