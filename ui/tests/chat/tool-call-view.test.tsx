// One tool call of an answer as the chat shows it.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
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
