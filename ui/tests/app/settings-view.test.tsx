// The settings navigation: the sections this build shows, found by a word of their title or line.
import { act } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { SettingsView } from '../../src/app/settings/SettingsView';
import { matchingEntries, SETTINGS_ENTRIES } from '../../src/app/settings/settings-entries';
import { TestScreen } from '../support/dom';

let screen: TestScreen;
beforeEach(() => {
  screen = new TestScreen();
  screen.render(
    <SettingsView onBack={() => undefined}>
      <section aria-label="General">
        <div aria-label="App updates" />
      </section>
      <section aria-label="Cloud" />
      <section aria-label="Remote Routes" />
    </SettingsView>,
  );
});
afterEach(() => screen.unmount());

const titles = () => [...screen.container.querySelectorAll('.settings-nav__title')].map((title) => title.textContent);

it.each([
  ['', SETTINGS_ENTRIES.length],
  ['UPDATES', 1],
  ['connected devices', 1],
  ['telegram', 1],
  ['nothing like this', 0],
])('the search %j matches %i entries', (query, count) => {
  expect(matchingEntries(SETTINGS_ENTRIES, query)).toHaveLength(count);
});

it('lists only the sections shown, narrows them as a word is typed, and opens the one picked', () => {
  expect(titles()).toEqual(['General', 'App updates', 'Cloud', 'Remote Routes']);
  screen.type('settings-search', 'devices');
  expect(titles()).toEqual(['Cloud']);
  expect(screen.container.querySelector('.settings-nav__description')?.textContent).toBe('Cloud features and connected devices.');

  const cloud = screen.container.querySelector('section[aria-label="Cloud"]')!;
  const scrolled = vi.fn();
  cloud.scrollIntoView = scrolled;
  act(() => screen.container.querySelector<HTMLButtonElement>('.settings-nav li button')!.click());
  expect(scrolled).toHaveBeenCalledTimes(1);

  screen.type('settings-search', 'zzz');
  expect(screen.container.querySelector('.settings-nav__none')?.textContent).toBe('No settings match.');
});
