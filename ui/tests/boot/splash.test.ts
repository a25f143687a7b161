import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hideBootSplash } from '../../src/boot/splash';

describe('hideBootSplash', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="boot-splash"></div><div id="root"></div>';
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  it('fades the splash out, then removes it', () => {
    hideBootSplash();

    const splash = document.getElementById('boot-splash');
    expect(splash?.classList.contains('boot-splash-hidden')).toBe(true);
    vi.advanceTimersByTime(359);
    expect(document.getElementById('boot-splash')).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(document.getElementById('boot-splash')).toBeNull();
    expect(document.getElementById('root')).not.toBeNull();
  });

  it('does nothing when called again or without a splash', () => {
    hideBootSplash();
    hideBootSplash();
    expect(vi.getTimerCount()).toBe(1);
    vi.runAllTimers();

    expect(() => hideBootSplash()).not.toThrow();
    expect(vi.getTimerCount()).toBe(0);
  });
});
