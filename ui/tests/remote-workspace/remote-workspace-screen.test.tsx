// The remote workspace screen as a user works in it, over a real secure session to a host whose
// agents run the real processor and session turn with scripted models.
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { handleRemoteRequest } from '../../src/remote/request-handler';
import { RemoteWorkspaceScreen } from '../../src/remote-workspace/RemoteWorkspaceScreen';
import type { SourceAccess } from '../../src/remote-workspace/workspace-store';
import { SessionTaskLists, useSessionTaskStore } from '../../src/tools/tasks/task-store';
import { todoWriteTool } from '../../src/tools/tasks/todo-write';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { TestScreen } from '../support/dom';
import { linkToHost } from '../support/linked-desktop';
import { setUp } from '../support/remote-requests';
import { done, text, toolCall, type ScriptedResponse } from '../support/scripted-adapter';

let screen: TestScreen | null = null;
afterEach(() => {
  screen?.unmount();
  screen = null;
});

async function openWorkspace(script: ScriptedResponse[], agents: string[], tools?: ToolRegistry) {
  const host = setUp(script, tools);
  for (const id of agents) host.bots.add(id, {});
  const link = await linkToHost((envelope, client, reply) =>
    handleRemoteRequest({ ...host.deps, reply, turns: { ...host.deps.turns, reply } }, envelope, client),
  );
  const shown = new TestScreen();
  screen = shown;
  const render = (access: SourceAccess) =>
    shown.render(
      <RemoteWorkspaceScreen
        channel={link.channel}
        sourceId="laptop"
        source={{ name: 'Studio Mac', connection: { method: 'custom_url', url: 'http://192.168.1.42:39391' } }}
        access={access}
        onReconnect={() => undefined}
        onSwitchToThisDevice={() => undefined}
      />,
    );
  render('connected');
  return { shown, render, link, host };
}

async function waitFor(shown: TestScreen, check: () => boolean, what: string) {
  for (let round = 0; round < 200 && !check(); round++) await shown.settle(10);
  if (!check()) throw new Error(`Timed out waiting for ${what}: ${shown.text}`);
}

const pressEnter = (shown: TestScreen) =>
  act(() => {
    shown.container
      .querySelector('textarea[name="remote-message"]')!
      .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  });

describe('the remote workspace screen', () => {
  it('starts a chat with the chosen agent from the message field and shows the answer', async () => {
    const { shown } = await openWorkspace([[text('All '), text('done.'), done()]], ['a1', 'a2']);
    await waitFor(shown, () => shown.text.includes('Choose an agent'), 'the agents');
    expect(shown.text).toContain('Running on Studio Mac');
    expect(shown.text).toContain('via http://192.168.1.42:39391');
    expect(shown.text).toContain('Start something on Studio Mac');
    expect(shown.text).toContain(
      'Pick a chat from the sidebar or send a message to begin a new one. Everything runs on Studio Mac.',
    );
    expect(shown.container.querySelector('textarea')!.placeholder).toBe('Message an agent on Studio Mac…');
    expect(shown.button('Send').disabled).toBe(true);
    shown.type('remote-agent', 'a2');
    shown.type('remote-message', 'Tidy the notes');
    expect(shown.button('Send').disabled).toBe(false);
    pressEnter(shown);
    await waitFor(shown, () => shown.text.includes('All done.') && !shown.text.includes('Stop'), 'the answer');
    const bubbles = [...shown.container.querySelectorAll('.remote-workspace__bubble')].map((bubble) => bubble.textContent);
    expect(bubbles).toEqual(['Tidy the notes', 'All done.']);
    expect(shown.text).not.toContain('Choose an agent');
  });

  it('puts the prompt back when the host refuses the turn', async () => {
    const { shown, host } = await openWorkspace([[text('Done.'), done()]], ['a1']);
    shown.type('remote-message', 'Hello');
    await waitFor(shown, () => !shown.button('Send').disabled, 'the agents');
    pressEnter(shown);
    await waitFor(shown, () => shown.text.includes('Done.') && !shown.text.includes('Stop'), 'the answer');
    host.bots.bots.get('a1')!.status = 'stopped';
    shown.type('remote-message', 'Tidy the notes');
    pressEnter(shown);
    await waitFor(shown, () => shown.container.querySelector('[role="alert"]') !== null, 'the refusal');
    expect(shown.container.querySelector('[role="alert"]')!.textContent).toBe('This agent is not available from this computer.');
    expect(shown.container.querySelector('textarea')!.value).toBe('Tidy the notes');
  });

  it('shows an approval with its three answers and goes on once allowed', async () => {
    const tools = new ToolRegistry();
    tools.register(todoWriteTool(new SessionTaskLists(useSessionTaskStore)));
    const { shown } = await openWorkspace(
      [
        [...toolCall('c1', 'todo_write', { todos: [{ content: 'Plan', status: 'pending' }] }), done('tool_use')],
        [text('Planned.'), done()],
      ],
      ['a1'],
      tools,
    );
    shown.type('remote-message', 'plan it');
    await waitFor(shown, () => !shown.button('Send').disabled, 'the agents');
    shown.click('Send');
    await waitFor(shown, () => shown.text.includes('Allow once'), 'the approval');
    expect(shown.text).toContain('Update the task list');
    expect(shown.text).toContain('This will run on Studio Mac in your personal workspace.');
    expect(shown.text).toContain('The agent wants to change its plan.');
    expect(shown.button("Don't allow")).toBeTruthy();
    expect(shown.button('Allow for this chat')).toBeTruthy();
    expect(shown.button('Stop')).toBeTruthy();
    shown.click('Allow once');
    await waitFor(shown, () => shown.text.includes('Planned.'), 'the answer');
    expect(shown.text).not.toContain('Allow once');
  });

  it('keeps what it showed when the computer goes offline and says so', async () => {
    const { shown, render, link } = await openWorkspace([], ['a1']);
    await waitFor(shown, () => shown.text.includes('Start something'), 'the workspace');
    link.disconnect();
    render('offline');
    await shown.settle();
    expect(shown.text).toContain('via http://192.168.1.42:39391 · showing last known data');
    expect(shown.text).toContain('Studio Mac is offline');
    expect(shown.text).toContain('Live actions will resume when it reconnects.');
    expect(shown.button('Reconnect')).toBeTruthy();
    expect(shown.container.querySelector('textarea')!.placeholder).toBe('Studio Mac is offline.');
  });
});
