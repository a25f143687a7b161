// The composer's "/" browser: while the composer holds "/" and a name, a list of what can be run
// from here. Arrow keys move, Enter (or Tab) puts the chosen command into the composer, Escape
// closes the list until the text changes.
import { type KeyboardEvent, useEffect, useState, useSyncExternalStore } from 'react';
import { sendContributions } from '../agent';
import { listInstalledSkills } from '../skills';
import { offeredSyncCommands } from '../sync';
import {
  browserKey,
  filterEntries,
  moveSelection,
  SLASH_GROUP_TITLES,
  slashEntries,
  slashQuery,
  type BrowsableShortcut,
  type BrowsableSkill,
  type SlashEntry,
} from './slash-browser';
import { useGlobalShortcutsStore } from './global-shortcuts-store';
import './shortcuts.css';

interface Browsable {
  shortcuts: BrowsableShortcut[];
  skills: BrowsableSkill[];
}

const NOTHING: Browsable = { shortcuts: [], skills: [] };

/** The global shortcuts and the invocable skills; a part that cannot be read is left out. */
async function loadBrowsable(workspacePath: string | null): Promise<Browsable> {
  const [shortcuts, skills] = await Promise.all([
    useGlobalShortcutsStore.getState().load().catch(() => []),
    listInstalledSkills(workspacePath).catch(() => []),
  ]);
  return {
    shortcuts,
    skills: skills.filter((skill) => skill.enabled && skill.userInvocable),
  };
}

export interface SlashBrowserState {
  entries: SlashEntry[];
  selected: number;
  open: boolean;
  /** Handles the key when the browser is open; true when it did. */
  onKeyDown(event: KeyboardEvent<HTMLTextAreaElement>): boolean;
  choose(entry: SlashEntry): void;
}

export function useSlashBrowser(
  text: string,
  setText: (text: string) => void,
  /** Whose skills are offered beside the personal ones. */
  workspacePath: string | null,
): SlashBrowserState {
  const query = slashQuery(text);
  const [browsable, setBrowsable] = useState<Browsable>(NOTHING);
  const [selected, setSelected] = useState(0);
  const [closedFor, setClosedFor] = useState<string | null>(null);
  const looking = query !== null;

  useEffect(() => {
    if (!looking) return;
    let current = true;
    void loadBrowsable(workspacePath).then((loaded) => current && setBrowsable(loaded));
    return () => {
      current = false;
    };
  }, [looking, workspacePath]);

  useEffect(() => setSelected(0), [query]);

  const extensionCommands = useSyncExternalStore(sendContributions.subscribe, sendContributions.slashCommands);
  const entries =
    query === null
      ? []
      : filterEntries(
          slashEntries(browsable.shortcuts, browsable.skills, offeredSyncCommands(), extensionCommands),
          query,
        );
  const open = query !== null && closedFor !== text && entries.length > 0;
  const choose = (entry: SlashEntry) => {
    setClosedFor(entry.text);
    setText(entry.text);
  };
  return {
    entries,
    selected: Math.min(selected, Math.max(0, entries.length - 1)),
    open,
    choose,
    onKeyDown(event) {
      if (!open) return false;
      const action = browserKey({ ...event, isComposing: event.nativeEvent.isComposing });
      if (action === null) return false;
      event.preventDefault();
      event.stopPropagation();
      if (action === 'down' || action === 'up') {
        setSelected((index) => moveSelection(index, entries.length, action === 'down' ? 1 : -1));
      } else if (action === 'close') setClosedFor(text);
      else {
        const entry = entries[Math.min(selected, entries.length - 1)];
        if (entry) choose(entry);
      }
      return true;
    },
  };
}

export function SlashBrowser({ state }: { state: SlashBrowserState }) {
  if (!state.open) return null;
  return (
    <div className="slash-browser" role="listbox" aria-label="Commands, shortcuts and skills">
      {state.entries.map((entry, index) => {
        const heading = index === 0 || state.entries[index - 1]!.kind !== entry.kind;
        return (
          <div key={`${entry.kind}:${entry.text}`}>
            {heading && <p className="slash-browser__group">{SLASH_GROUP_TITLES[entry.kind]}</p>}
            <div
              role="option"
              aria-selected={index === state.selected}
              className="slash-browser__entry"
              data-slash={entry.text.trimEnd()}
              // The composer keeps the focus.
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => state.choose(entry)}
            >
              <span className="slash-browser__command">{entry.text.trimEnd()}</span>
              <span className="slash-browser__description">{entry.description}</span>
            </div>
          </div>
        );
      })}
    </div>
  );
}
