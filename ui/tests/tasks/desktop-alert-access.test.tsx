// The desktop alert destination's permission line: each system answer, and asking for permission.
import { afterEach, describe, expect, it } from 'vitest';
import { DesktopAlertAccess } from '../../src/tasks/DesktopAlertAccess';
import { readDesktopAlertState } from '../../src/tasks/desktop-alert-access';
import { useChatBackend } from '../support/chat-db';
import { TestScreen } from '../support/dom';

const backend = useChatBackend();
let screen: TestScreen;
afterEach(() => screen?.unmount());

const answer = (state: string | Error) => () => {
  if (state instanceof Error) throw state;
  return state;
};

describe('desktop alert access', () => {
  it.each<[string | Error, string]>([
    ['granted', 'Desktop alerts are ready.'],
    ['prompt', 'Needs permission to show system notifications.'],
    ['default', 'Needs permission to show system notifications.'],
    ['denied', 'Blocked — enable notifications for Vesk Tarn in system settings.'],
    ['unknown', 'System notifications unavailable in this environment.'],
    [new Error('no bus'), 'System notifications unavailable in this environment.'],
  ])('reads %s as "%s"', async (state, text) => {
    backend.commands.set('plugin:notification|permission_state', answer(state));
    screen = new TestScreen();
    screen.render(<DesktopAlertAccess />);
    expect(screen.text).toContain('Checking desktop alert access.');
    await screen.settle();
    expect(screen.text).toContain(text);
  });

  it.each<[string | Error, string]>([
    ['granted', 'Desktop alerts are ready.'],
    ['prompt', 'The system did not present a notification prompt. Restart Vesk Tarn and try again.'],
    [new Error('refused'), "Couldn't enable desktop alerts right now. Restart Vesk Tarn and try again."],
  ])('"Enable notifications" answered %s shows "%s"', async (reply, text) => {
    backend.commands.set('plugin:notification|permission_state', answer('default'));
    backend.commands.set('plugin:notification|request_permission', answer(reply));
    screen = new TestScreen();
    screen.render(<DesktopAlertAccess />);
    await screen.settle();
    screen.click('Enable notifications');
    await screen.settle();
    expect(screen.text).toContain(text);
  });

  it('"Check again" reads the permission once more', async () => {
    let state = 'denied';
    backend.calls = [];
    backend.commands.set('plugin:notification|permission_state', () => state);
    screen = new TestScreen();
    screen.render(<DesktopAlertAccess />);
    await screen.settle();
    state = 'granted';
    screen.click('Check again');
    await screen.settle();
    expect(screen.text).toContain('Desktop alerts are ready.');
    expect(backend.callsOf('plugin:notification|request_permission')).toEqual([]);
  });

  it('counts a prompt state as "default"', async () => {
    backend.commands.set('plugin:notification|permission_state', answer('prompt-with-rationale'));
    expect(await readDesktopAlertState()).toBe('default');
  });
});
