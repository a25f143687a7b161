// A WhatsApp route points at the user's own chat: the recent self-chat messages it is picked
// from, and the own-contact access; over a real SQLite with the backend's tables.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ChannelMessageEvent } from '../../src/agents/channels/channel-commands';
import { useChannelsStore } from '../../src/agents/channels/channels-store';
import { whatsappRecentChats } from '../../src/agents/channels/recent-chats';
import { RouteEditor } from '../../src/agents/channels/RouteEditor';
import { RouteWizard } from '../../src/agents/channels/RouteWizard';
import {
  accessChoices,
  canContinue,
  emptyRouteDraft,
  routeInputOf,
} from '../../src/agents/channels/route-wizard';
import { useSenderGroupsStore } from '../../src/agents/channels/sender-groups-store';
import { useAgentsBackend } from '../support/agents-db';
import { TestScreen } from '../support/dom';

const message = (changes: Partial<ChannelMessageEvent>): ChannelMessageEvent => ({
  channel_id: 'wa1',
  platform: 'whatsapp',
  chat_id: 'wa:4917@s.whatsapp.net',
  sender: '4917@s.whatsapp.net',
  sender_name: 'Ana',
  prompt: 'hello',
  mentioned_bot: false,
  is_self_chat: true,
  ...changes,
});

describe('the recent chats of a WhatsApp connection', () => {
  it.each([
    ['none', [], []],
    [
      'newest first, one per chat',
      [
        message({ chat_id: 'wa:1@lid', prompt: 'old' }),
        message({ chat_id: 'wa:2@lid', prompt: 'two' }),
        message({ chat_id: 'wa:1@lid', prompt: 'new' }),
      ],
      [
        { address: '1@lid', label: 'Ana', preview: 'new' },
        { address: '2@lid', label: 'Ana', preview: 'two' },
      ],
    ],
    [
      'only self-chat WhatsApp messages of this connection',
      [
        message({ chat_id: 'wa:other', is_self_chat: false }),
        message({ chat_id: 'wa:elsewhere', channel_id: 'wa2' }),
        message({ chat_id: 'tg:42', platform: 'telegram' }),
        message({ chat_id: 'wa:mine' }),
      ],
      [{ address: 'mine', label: 'Ana', preview: 'hello' }],
    ],
    [
      'labelled by the name, else the sender, else "Recent chat"',
      [
        message({ chat_id: 'wa:c', sender_name: '', sender: '' }),
        message({ chat_id: 'wa:b', sender_name: ' ', sender: '4917' }),
        message({ chat_id: 'wa:a', sender_name: 'Bo' }),
      ],
      [
        { address: 'a', label: 'Bo', preview: 'hello' },
        { address: 'b', label: '4917', preview: 'hello' },
        { address: 'c', label: 'Recent chat', preview: 'hello' },
      ],
    ],
    [
      'at most five',
      ['1', '2', '3', '4', '5', '6'].map((n) => message({ chat_id: `wa:${n}`, prompt: n })),
      ['6', '5', '4', '3', '2'].map((n) => ({ address: n, label: 'Ana', preview: n })),
    ],
  ])('%s', (_case, inbound, chats) => {
    expect(whatsappRecentChats(inbound, 'wa1')).toEqual(chats);
  });
});

describe('the access a route offers', () => {
  it.each([
    ['whatsapp', ['Anyone in this chat', 'Your own WhatsApp contact', 'Restrict access']],
    ['telegram', ['Anyone in this chat', 'Restrict access']],
    ['discord', ['Anyone in this chat', 'Restrict access']],
  ])('%s offers %j', (platform, labels) => {
    expect(accessChoices(platform).map((choice) => choice.label)).toEqual(labels);
  });

  it.each([
    ['anyone', [], true, ['anyone']],
    ['own', [], true, ['anyone']],
    ['restrict', [], false, []],
    ['restrict', ['ops'], true, ['ops']],
  ] as const)('%s with groups %j: continues %s, saves %j', (access, groupIds, continues, saved) => {
    const draft = { ...emptyRouteDraft(), step: 3, platform: 'whatsapp', access, groupIds: [...groupIds] };
    expect(canContinue(draft, [])).toBe(continues);
    expect(routeInputOf(draft).senderGroupIds).toEqual(saved);
  });
});

describe('a WhatsApp route in the window', () => {
  const { backend } = useAgentsBackend();
  let screen: TestScreen;

  beforeEach(async () => {
    useChannelsStore.setState({ connections: [], routes: [], inbound: [] });
    useSenderGroupsStore.setState({ groups: [] });
    backend.commands.set('list_channels', () => [
      { id: 'wa1', connected: true, bot_name: null, error: null },
    ]);
    backend.commands.set('set_sender_group_policy', () => null);
    backend.sqlite.run(
      "INSERT INTO channels (id, name, platform, token, auto_connect_enabled) VALUES ('wa1', 'Phone', 'whatsapp', NULL, 1)",
    );
    await useChannelsStore.getState().loadChannels();
    screen = new TestScreen();
  });
  afterEach(() => screen.unmount());

  const recentChat = (label: string) =>
    [...screen.container.querySelectorAll<HTMLButtonElement>('.recent-chats button')].find(
      (button) => button.querySelector('.recent-chats__label')?.textContent === label,
    );
  const field = (name: string) =>
    screen.container.querySelector<HTMLInputElement>(`[name="${name}"]`)?.value;
  async function next(): Promise<void> {
    screen.click('Continue');
    await screen.settle();
  }

  it('says so while the own contact has written nothing', async () => {
    useChannelsStore.setState({ inbound: [message({ is_self_chat: false })] });
    screen.render(<RouteWizard onClose={() => undefined} />);
    await screen.settle();
    screen.click('WhatsApp');
    await next();
    await next();
    expect(screen.text).toContain('Pick from recent chats');
    expect(screen.text).toContain('No messages from your own WhatsApp contact yet.');
    expect(screen.button('Continue').disabled).toBe(true);
  });

  it('fills the destination from a recent chat and saves the own contact as open to that chat', async () => {
    useChannelsStore.setState({
      inbound: [message({ chat_id: 'wa:4917@s.whatsapp.net', prompt: 'what is on today?' })],
    });
    screen.render(<RouteWizard onClose={() => undefined} />);
    await screen.settle();
    screen.click('WhatsApp');
    await next();
    await next();
    expect(recentChat('Ana')?.textContent).toContain('what is on today?');
    act(() => recentChat('Ana')!.click());
    await screen.settle();
    expect(field('route-address')).toBe('4917@s.whatsapp.net');
    await next();

    screen.click('Your own WhatsApp contact');
    expect(screen.text).toContain(
      'Only messages sent to your own WhatsApp contact can reach the agent through this route.',
    );
    expect(screen.button('Your own WhatsApp contact').getAttribute('aria-pressed')).toBe('true');
    await next();
    expect(field('route-name')).toBe('WhatsApp 4917@s.whatsapp.net');
    screen.click('Create route');
    await screen.settle();
    expect(backend.sqlite.query('SELECT channel_id, address FROM channel_presets')).toEqual([
      { channel_id: 'wa1', address: 'wa:4917@s.whatsapp.net' },
    ]);
    expect(backend.sqlite.query('SELECT sender_group_id FROM channel_preset_sender_groups')).toEqual([
      { sender_group_id: 'anyone' },
    ]);
  });

  it.each([
    ['linked stays when the wizard closes without a route', true, [{ name: 'Home' }]],
    ['still waiting for its scan goes when the wizard closes', false, []],
  ])('a connection made in the wizard and %s', async (_case, linked, left) => {
    backend.commands.set('connect_channel', () => ({ connected: linked, bot_name: null, error: null }));
    backend.commands.set('logout_whatsapp_channel', () => null);
    screen.render(<RouteWizard onClose={() => undefined} />);
    await screen.settle();
    screen.click('WhatsApp');
    await next();
    screen.type('connection-name', 'Home');
    screen.click('Show QR Code');
    await screen.settle();
    expect(backend.sqlite.query("SELECT name FROM channels WHERE id <> 'wa1'")).toEqual([{ name: 'Home' }]);

    screen.unmount();
    await screen.settle();
    expect(backend.sqlite.query("SELECT name FROM channels WHERE id <> 'wa1'")).toEqual(left);
  });

  it('offers the recent chats in the edit form too', async () => {
    const route = await useChannelsStore.getState().addChannelPreset({
      name: 'Me',
      channelId: 'wa1',
      platform: 'whatsapp',
      address: 'old@lid',
      triggerWord: null,
      senderGroupIds: [],
    });
    useChannelsStore.setState({ inbound: [message({ chat_id: 'wa:new@lid', sender_name: 'Bo' })] });
    screen.render(<RouteEditor route={route} onClose={() => undefined} />);
    await screen.settle();
    expect(field('route-edit-address')).toBe('old@lid');
    act(() => recentChat('Bo')!.click());
    await screen.settle();
    expect(field('route-edit-address')).toBe('new@lid');
    screen.click('Save');
    await screen.settle();
    expect(backend.sqlite.query('SELECT address FROM channel_presets')).toEqual([
      { address: 'wa:new@lid' },
    ]);
  });
});
