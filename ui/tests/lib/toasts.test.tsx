// The window's toasts: shown in the status region, gone by themselves or when closed, and the
// oldest giving way when too many would show.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastList } from '../../src/app/ToastList';
import { MAX_TOASTS, showToast, TOAST_MS, useToasts } from '../../src/lib/toasts';
import { TestScreen } from '../support/dom';

let screen: TestScreen;

beforeEach(() => {
  vi.useFakeTimers();
  useToasts.setState({ toasts: [] });
  screen = new TestScreen();
  screen.render(<ToastList />);
});
afterEach(() => {
  screen.unmount();
  vi.useRealTimers();
});

const shown = () =>
  [...screen.container.querySelectorAll('.toast')].map((toast) => [
    toast.querySelector('.toast__title')?.textContent,
    toast.querySelector('.toast__body')?.textContent ?? null,
  ]);

describe('toasts', () => {
  it('show in the status region and go away by themselves', () => {
    act(() => void showToast('Playbook schedule saved', 'Tidy notes · Daily at 09:00'));
    act(() => vi.advanceTimersByTime(TOAST_MS / 2));
    act(() => void showToast('Playbook schedule paused', '  '));
    expect(screen.container.querySelector('[role="status"]')?.getAttribute('aria-live')).toBe('polite');
    expect(shown()).toEqual([
      ['Playbook schedule saved', 'Tidy notes · Daily at 09:00'],
      ['Playbook schedule paused', null],
    ]);
    act(() => vi.advanceTimersByTime(TOAST_MS / 2));
    expect(shown()).toEqual([['Playbook schedule paused', null]]);
    act(() => vi.advanceTimersByTime(TOAST_MS / 2));
    expect(shown()).toEqual([]);
  });

  it('close early, and the oldest gives way to a new one', () => {
    act(() => {
      for (let n = 1; n <= MAX_TOASTS + 1; n += 1) showToast(`Toast ${n}`);
    });
    expect(shown().map(([title]) => title)).toEqual(['Toast 2', 'Toast 3', 'Toast 4', 'Toast 5']);
    act(() => screen.container.querySelector<HTMLButtonElement>('.toast__close')?.click());
    expect(shown().map(([title]) => title)).toEqual(['Toast 3', 'Toast 4', 'Toast 5']);
    act(() => vi.advanceTimersByTime(TOAST_MS));
    expect(shown()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
