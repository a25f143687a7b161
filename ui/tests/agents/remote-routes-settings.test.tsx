// The "Remote Routes" settings over the channels store, a real SQLite with the backend's tables
// and a channel bridge that answers like the backend.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useChannelsStore } from '../../src/agents/channels/channels-store';
import { RemoteRoutesSettings } from '../../src/agents/channels/RemoteRoutesSettings';
import { SenderGroupsSettings } from '../../src/agents/channels/SenderGroupsSettings';
import { toggleRouteGroup } from '../../src/agents/channels/route-rules';
import { useAgentsBackend } from '../support/agents-db';
import { TestScreen } from '../support/dom';

const { backend } = useAgentsBackend();
let screen: TestScreen;

beforeEach(async () => {
  useChannelsStore.setState({ connections: [], routes: [], inbound: [] });
  backend.commands.set('list_channels', () => []);
  backend.commands.set('set_sender_group_policy', () => null);
  backend.sqlite.run(
    "INSERT INTO channels (id, name, platform, token, auto_connect_enabled) VALUES ('c1', 'Team Bot', 'telegram', NULL, 0)",
  );
  await useChannelsStore.getState().loadChannels();
  screen = new TestScreen();
});
afterEach(() => screen.unmount());

describe('the remote routes section', () => {
  it('shows an empty list, then the saved route and deletes it after asking', async () => {
    screen.render(<RemoteRoutesSettings />);
    await screen.settle();
    expect(screen.text).toContain('No remote routes yet');
    expect(screen.text).toContain('Unused connections');
    expect(screen.text).toContain('Needs a token before it can connect.');

    await useChannelsStore.getState().addChannelPreset({
      name: 'Team chat',
      channelId: 'c1',
      platform: 'telegram',
      address: '42',
      triggerWord: 'hey agent',
      senderGroupIds: [],
    });
    await screen.settle();
    expect(screen.text).toContain('tg:42 · hey agent');
    expect(screen.text).toContain('Uses Team Bot');
    expect(screen.text).not.toContain('Unused connections');

    screen.click('Delete...');
    expect(screen.text).toContain(
      "Team chat will be removed. Agents using this route will need to be reconfigured. This can't be undone.",
    );
    screen.click('Delete route');
    await screen.settle();
    expect(backend.sqlite.query('SELECT id FROM channel_presets')).toEqual([]);
  });

  it('asks before deleting an unused connection; Cancel keeps it', async () => {
    backend.commands.set('disconnect_channel', () => null);
    screen.render(<RemoteRoutesSettings />);
    await screen.settle();
    screen.click('Delete');
    expect(screen.text).toContain('Delete this connection?');
    expect(screen.text).toContain(
      "Team Bot will be disconnected and removed. Routes using it must be updated first. This can't be undone.",
    );
    screen.click('Cancel');
    await screen.settle();
    expect(screen.text).not.toContain('Delete this connection?');
    expect(backend.sqlite.query('SELECT id FROM channels')).toEqual([{ id: 'c1' }]);

    screen.click('Delete');
    screen.click('Delete connection');
    await screen.settle();
    expect(backend.sqlite.query('SELECT id FROM channels')).toEqual([]);
  });

  it('edits a connection and keeps its new token in the keychain', async () => {
    screen.render(<RemoteRoutesSettings />);
    await screen.settle();
    screen.click('Edit');
    expect(screen.text).toContain('Update the account used by remote routes.');
    screen.type('connection-edit-name', 'Night Bot');
    screen.type('connection-edit-token', '77:new');
    screen.click('Save');
    await screen.settle();
    expect(backend.sqlite.query('SELECT name, token FROM channels')).toEqual([
      { name: 'Night Bot', token: null },
    ]);
    expect(backend.secrets.get('channels/c1')).toBe('77:new');
    expect(screen.text).toContain('Needs to be connected.');
  });

  it('reconnects a refused connection once Save brings a good token, and the status follows', async () => {
    backend.commands.set('connect_channel', (args) => {
      if (args.token !== '1:good') throw 'Unauthorized';
      return { id: args.id, connected: true, bot_name: 'team_bot', error: null };
    });
    backend.commands.set('disconnect_channel', () => null);
    screen.render(<RemoteRoutesSettings />);
    await screen.settle();
    screen.click('Edit');
    screen.type('connection-edit-token', '1:wrong');
    screen.click('Save');
    await screen.settle();
    screen.click('Connect');
    await screen.settle();
    expect(screen.text).toContain('UnauthorizedCheck the bot token and try again.');

    screen.click('Edit');
    screen.click('Save');
    await screen.settle();
    expect(screen.text).toContain('Check the bot token and try again.');
    screen.type('connection-edit-token', '1:good');
    screen.click('Save');
    await screen.settle();
    expect(screen.text).toContain('Connected as @team_bot');
    expect(screen.text).not.toContain('Unauthorized');
  });

  it('keeps no new connection whose token is refused and says what to do', async () => {
    backend.commands.set('connect_channel', () => {
      throw 'Unauthorized';
    });
    screen.render(<RemoteRoutesSettings />);
    await screen.settle();
    screen.click('New Remote Route');
    screen.click('Telegram');
    screen.click('Continue');
    screen.type('connection-token', '1:wrong');
    screen.click('Create new');
    await screen.settle();
    expect(screen.text).toContain('Unauthorized');
    expect(screen.text).toContain('Check the bot token and try again. The connection was not saved.');
    expect(backend.sqlite.query('SELECT id FROM channels')).toEqual([{ id: 'c1' }]);
    expect(useChannelsStore.getState().connections.map((connection) => connection.id)).toEqual(['c1']);
  });

  it('clears the bot token from its field once the new connection is made', async () => {
    backend.commands.set('connect_channel', (args) => ({ id: (args as { id: string }).id, connected: true, bot_name: 'team_bot', error: null }));
    screen.render(<RemoteRoutesSettings />);
    await screen.settle();
    screen.click('New Remote Route');
    screen.click('Telegram');
    screen.click('Continue');
    screen.type('connection-token', '1:good');
    screen.click('Create new');
    await screen.settle();
    expect(useChannelsStore.getState().connections).toHaveLength(2);
    const field = screen.container.querySelector<HTMLInputElement>('[name="connection-token"]');
    expect(field?.value ?? '').toBe('');
  });

  it.each([
    [['anyone'], 'ops', ['ops']],
    [['ops'], 'anyone', ['anyone']],
    [['ops'], 'ops', ['anyone']],
    [['ops'], 'dev', ['ops', 'dev']],
  ])('picking from %j the group %j leaves %j', (selected, id, next) => {
    expect(toggleRouteGroup(selected, id)).toEqual(next);
  });

  it('sends a route without sender groups to the sender groups of Security settings', async () => {
    await useChannelsStore.getState().addChannelPreset({
      name: 'Team chat',
      channelId: 'c1',
      platform: 'telegram',
      address: '42',
      triggerWord: null,
      senderGroupIds: [],
    });
    screen.render(
      <>
        <RemoteRoutesSettings />
        <SenderGroupsSettings />
      </>,
    );
    await screen.settle();
    act(() => screen.container.querySelector<HTMLButtonElement>('[data-route] button')?.click());
    const hint = [...screen.container.querySelectorAll('fieldset p')].find((p) =>
      p.textContent?.includes('sender group'),
    );
    expect(hint?.textContent).toBe('Create a sender group in Security settings first.');

    screen.click('Security settings');
    expect(document.activeElement?.closest('#sender-groups')).not.toBeNull();
  });
});
