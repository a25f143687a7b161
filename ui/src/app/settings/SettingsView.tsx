// The settings page: the sections beside a navigation that lists them and finds them by a word.
import { type ReactNode, useEffect, useRef, useState } from 'react';
import { matchingEntries, SETTINGS_ENTRIES, type SettingsEntry } from './settings-entries';

const targetSelector = (entry: SettingsEntry) => `[aria-label="${entry.target}"]`;

export function SettingsView({ onBack, children }: { onBack(): void; children: ReactNode }) {
  const [query, setQuery] = useState('');
  const sections = useRef<HTMLDivElement>(null);
  // Only sections this build shows are offered.
  const [shown, setShown] = useState<readonly SettingsEntry[]>([]);
  useEffect(() => {
    const root = sections.current;
    if (!root) return;
    const look = () => {
      const present = SETTINGS_ENTRIES.filter((entry) => root.querySelector(targetSelector(entry)) !== null);
      setShown((current) =>
        current.length === present.length && current.every((entry, at) => entry === present[at]) ? current : present,
      );
    };
    look();
    const observer = new MutationObserver(look);
    observer.observe(root, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, []);
  const found = matchingEntries(shown, query);
  const open = (entry: SettingsEntry) =>
    sections.current?.querySelector(targetSelector(entry))?.scrollIntoView({ block: 'start' });

  return (
    <div className="settings-view">
      <nav className="settings-nav" aria-label="Settings sections">
        <button type="button" className="settings-view__back" onClick={onBack}>
          ← Back to chat
        </button>
        <input
          type="search"
          name="settings-search"
          placeholder="Search settings"
          aria-label="Search settings"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        {found.length === 0 ? (
          <p className="settings-nav__none">No settings match.</p>
        ) : (
          <ul>
            {found.map((entry) => (
              <li key={entry.target}>
                <button type="button" onClick={() => open(entry)}>
                  <span className="settings-nav__title">{entry.title}</span>
                  <span className="settings-nav__description">{entry.description}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </nav>
      <div className="settings-view__sections" ref={sections}>
        {children}
      </div>
    </div>
  );
}
