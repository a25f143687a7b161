// One tool call of an answer as the chat shows it.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DisplayToolCall } from '../../src/agent/assistant/display-messages';
import { ToolCallView } from '../../src/chat/ToolCallView';
import { TestScreen } from '../support/dom';

let screen: TestScreen;

beforeEach(() => {
  screen = new TestScreen();
});

afterEach(() => screen.unmount());

describe('a tool call', () => {
  it.each([
    ['edit_file', 'file'],
    ['mcp_lookup', 'tool'],
  ])('draws the icon of %s as an outline, not an emoji', (name, kind) => {
    screen.render(
      <ToolCallView
        call={{ id: 't1', name, input: { path: 'notes.md' }, status: 'completed', result: 'ok' }}
      />,
    );
    const icon = screen.container.querySelector('.tool-call__icon')!;
    expect(icon.querySelector('svg')?.getAttribute('data-icon')).toBe(kind);
    expect(icon.textContent).toBe('');
    expect(screen.container.querySelector('summary')?.textContent).toBe(
      `${name}notes.mdDone`,
    );
  });
});

describe('what a tool card shows without a click', () => {
  const card = () => screen.container.querySelector('details')!;
  const result = () => card().querySelector('.tool-call__result')?.textContent;
  const show = (call: Partial<DisplayToolCall>) =>
    screen.render(
      <ToolCallView
        call={{
          id: 't1',
          name: 'shell',
          input: { command: 'sh test.sh' },
          status: 'executing',
          ...call,
        }}
      />,
    );

  it('opens a running command with its output so far, following it as lines arrive', () => {
    show({ result: 'checking add' });
    expect(card().open).toBe(true);
    expect(result()).toBe('checking add');
    show({ result: 'checking add\nchecking sub' });
    expect(card().open).toBe(true);
    expect(result()).toBe('checking add\nchecking sub');
  });

  it('closes once the command is done, leaving its output a click away', () => {
    show({ result: 'checking add' });
    show({ status: 'completed', result: 'checking add\nok' });
    expect(card().open).toBe(false);
    expect(result()).toBe('checking add\nok');
  });

  it('stays closed while a command has not printed anything', () => {
    show({});
    expect(card().open).toBe(false);
    expect(card().querySelector('.tool-call__result')).toBeNull();
  });

  it.each([
    ['todo_write', "Stopped by rule 'No task lists': Keep plans in the answer."],
    ['write_file', 'Access denied: path is outside the configured directories'],
    ['shell', 'Permission denied by user'],
  ])('opens a failed %s call with its reason', (name, reason) => {
    show({ name, input: { path: '../x' }, status: 'failed', result: reason, isError: true });
    expect(card().open).toBe(true);
    expect(result()).toBe(reason);
    expect(card().querySelector('.tool-call__status')?.textContent).toBe('Failed');
  });

  it('shows the change an edit makes on its card', () => {
    show({
      name: 'edit_file',
      input: { path: 'lib.sh', old_text: 'echo $(( $1 - $2 ))', new_text: 'echo $(( $1 + $2 ))' },
      status: 'pending',
    });
    expect(
      [...card().querySelectorAll('[data-change]')].map((line) => line.textContent),
    ).toEqual(['- echo $(( $1 - $2 ))', '+ echo $(( $1 + $2 ))']);
  });
});
