// The menu of a sidebar row: what closes it and where the focus goes.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RowMenu } from '../../../src/chat/sidebar/RowMenu';
import { TestScreen } from '../../support/dom';

let screen: TestScreen;
const exported = vi.fn();

beforeEach(() => {
  screen = new TestScreen();
  exported.mockClear();
  screen.render(
    <RowMenu
      label="Garden plan menu"
      items={[
        { label: 'Export', name: 'Export Garden plan', run: exported },
        { label: 'Delete...', run: () => undefined },
      ]}
    />,
  );
});

afterEach(() => screen.unmount());

const menu = () => screen.container.querySelector('[role=menu]');
const press = (target: EventTarget, init: KeyboardEventInit) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init }));
  });

describe('a row menu', () => {
  it('opens from its button and runs a picked item once, closing', () => {
    expect(menu()).toBeNull();
    screen.click('Garden plan menu');
    expect(screen.button('Garden plan menu').getAttribute('aria-expanded')).toBe('true');
    expect([...menu()!.querySelectorAll('button')].map((item) => item.textContent)).toEqual([
      'Export',
      'Delete...',
    ]);
    screen.click('Export Garden plan');
    expect(exported).toHaveBeenCalledTimes(1);
    expect(menu()).toBeNull();
  });

  it('closes on Escape with the focus back on its button, and on a press outside', () => {
    screen.click('Garden plan menu');
    press(screen.button('Export Garden plan'), { key: 'Escape' });
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(screen.button('Garden plan menu'));

    screen.click('Garden plan menu');
    act(() => {
      screen.button('Export Garden plan').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(menu()).not.toBeNull();
    act(() => {
      document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(menu()).toBeNull();
    expect(exported).not.toHaveBeenCalled();
  });

  it('ignores other keys', () => {
    screen.click('Garden plan menu');
    press(document, { key: 'Enter' });
    expect(menu()).not.toBeNull();
  });
});
