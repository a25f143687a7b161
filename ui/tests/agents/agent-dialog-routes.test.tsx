// Remote routes in the agent dialog: the routes it offers, and a new route made with the route
// wizard inside the dialog, with a sender group made in the wizard; over a real SQLite with the
// backend's tables and a channel bridge that answers like the backend.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { AgentDialog } from '../../src/agents/AgentDialog';
import { emptyAgentDraft } from '../../src/agents/agent-draft';
import { useChannelsStore } from '../../src/agents/channels/channels-store';
import { RouteEditor } from '../../src/agents/channels/RouteEditor';
import { RouteWizard } from '../../src/agents/channels/RouteWizard';
import { parseConnectionSenderLines } from '../../src/agents/channels/sender-group-ids';
import { routeAdmitsNobodyLine, senderGroupsLabel } from '../../src/agents/channels/sender-group-picker';
import { useSenderGroupsStore } from '../../src/agents/channels/sender-groups-store';
import { useAgentsBackend } from '../support/agents-db';
import { TestScreen } from '../support/dom';
import { testProvider } from '../support/session-turn-deps';
import { useProvidersStore } from '../../src/models/providers/providers-store';

const { backend } = useAgentsBackend();
let screen: TestScreen;

/** Connections the backend runs. */
let live: Set<string>;

beforeEach(async () => {
  useChannelsStore.setState({ connections: [], routes: [], inbound: [] });
  useSenderGroupsStore.setState({ groups: [] });
  live = new Set(['c1']);
  backend.commands.set('list_channels', () =>
    [...live].map((id) => ({ id, connected: true, bot_name: 'team_bot', error: null })),
  );
  backend.commands.set('set_sender_group_policy', () => null);
  backend.commands.set('detect_container_runtime_status', () => ({ available: false }));
  backend.sqlite.run(
    `INSERT INTO channels (id, name, platform, token, auto_connect_enabled) VALUES
     ('c1', 'Team Bot', 'telegram', NULL, 1), ('c2', 'Night Bot', 'telegram', NULL, 0)`,
  );
  backend.secrets.set('channels/c1', '11:team');
  backend.secrets.set('channels/c2', '22:night');
  await useSenderGroupsStore.getState().loadSenderGroups();
  screen = new TestScreen();
});
afterEach(() => screen.unmount());

function openDialog(): void {
  screen.render(
    <AgentDialog
      initial={emptyAgentDraft()}
      editing={null}
      onSaved={() => undefined}
      onCancel={() => undefined}
    />,
  );
}

const choice = (label: string) =>
  [...screen.container.querySelectorAll<HTMLButtonElement>('.agent-choice')].find(
    (candidate) => candidate.querySelector('.agent-choice__label')?.textContent === label,
  );
const heading = () => screen.container.querySelector('.route-wizard h4')?.textContent;

async function next(): Promise<void> {
  screen.click('Continue');
  await screen.settle();
}

function check(label: string): void {
  const box = [...screen.container.querySelectorAll('label')]
    .find((candidate) => candidate.textContent === label)
    ?.querySelector('input');
  if (!box) throw new Error(`No check box "${label}" in ${screen.container.innerHTML}`);
  box.click();
}

describe('the model of an agent in the dialog', () => {
  it.each([
    ['a route', 'Team chat', 'p1'],
    ['this device only', 'Local only', ''],
  ])('on %s the only provider is chosen: %j', async (_, reach, chosen) => {
    await useChannelsStore.getState().addChannelPreset({
      name: 'Team chat',
      channelId: 'c1',
      platform: 'telegram',
      address: '42',
      triggerWord: null,
      senderGroupIds: [],
    });
    openDialog();
    await screen.settle();
    useProvidersStore.setState({ providers: [testProvider('p1', 'Work')] });
    choice(reach)!.click();
    await screen.settle();
    await next();
    const select = screen.container.querySelector<HTMLSelectElement>('select[name="agent-provider"]');
    expect(select?.value).toBe(chosen);
  });
});

describe('routes in the agent dialog', () => {
  it('offers each saved route with what it reaches, or the connection it waits for', async () => {
    for (const [name, channelId, address] of [
      ['Team chat', 'c1', '42'],
      ['Night chat', 'c2', '43'],
    ] as const) {
      await useChannelsStore.getState().addChannelPreset({
        name,
        channelId,
        platform: 'telegram',
        address,
        triggerWord: null,
        senderGroupIds: [],
      });
    }
    openDialog();
    await screen.settle();
    expect(choice('Team chat')?.textContent).toContain(
      'Telegram messages sent to tg:42 will reach this agent.',
    );
    expect(choice('Night chat')?.textContent).toContain(
      'Connect Telegram before this route can receive messages.',
    );
  });

  it('binds the agent to a route made in the wizard, with a sender group made there too', async () => {
    openDialog();
    await screen.settle();
    expect(screen.button('Continue').disabled).toBe(true);
    choice('New Remote Route')!.click();
    await screen.settle();
    expect(screen.text).toContain('Where should this route live?');
    // The dialog's own buttons give way to the wizard's while it is open.
    expect(screen.container.querySelector('.agent-dialog__actions')).toBeNull();
    const labels = [...screen.container.querySelectorAll('.agent-dialog button')].map((b) => b.textContent);
    expect(labels.filter((label) => label === 'Continue')).toHaveLength(1);
    expect(labels.filter((label) => label === 'Cancel')).toHaveLength(1);

    screen.click('Telegram');
    await next();
    expect(heading()).toBe('Choose or connect an account');
    const chosen = screen.container.querySelector<HTMLInputElement>('input[name="route-connection"]:checked');
    expect(chosen?.parentElement?.textContent).toBe('Team Bot');
    await next();
    screen.type('route-address', '42');
    await next();

    // Without saved groups the group's form opens by itself.
    screen.click('Restrict access');
    expect(screen.button('Continue').disabled).toBe(true);
    expect(screen.text).toContain('Telegram user ID (numeric)');
    screen.type('sender-group-name', 'Ops Team!');
    screen.type('sender-group-senders', '42 Ana\n\n43');
    screen.click('Save sender group');
    await screen.settle();
    expect(screen.container.querySelector('.sender-group-picker__label')?.textContent).toBe('Ops Team!');
    expect(screen.container.querySelector('textarea[name="sender-group-senders"]')).toBeNull();
    expect(
      backend.sqlite.query('SELECT group_id, sender_identity, label FROM sender_group_members ORDER BY sender_identity'),
    ).toEqual([
      { group_id: 'ops-team', sender_identity: 'telegram:c1:42', label: 'Ana' },
      { group_id: 'ops-team', sender_identity: 'telegram:c1:43', label: null },
    ]);
    await next();
    expect(screen.container.querySelector<HTMLInputElement>('[name="route-name"]')?.value).toBe('Telegram 42');
    screen.click('Create route');
    await screen.settle();

    // Back in the dialog, with the new route chosen.
    expect(screen.container.querySelector('.route-wizard')).toBeNull();
    expect(choice('Telegram 42')?.getAttribute('aria-pressed')).toBe('true');
    expect(backend.sqlite.query('SELECT channel_id, address FROM channel_presets')).toEqual([
      { channel_id: 'c1', address: 'tg:42' },
    ]);
    expect(backend.sqlite.query('SELECT sender_group_id FROM channel_preset_sender_groups')).toEqual([
      { sender_group_id: 'ops-team' },
    ]);
    expect(screen.button('Continue').disabled).toBe(false);
  });

  it('keeps the dialog as it was when the wizard is cancelled, and removes a connection made there', async () => {
    backend.commands.set('connect_channel', (args) => {
      live.add(String(args.id));
      return { connected: true, bot_name: 'fresh_bot', error: null };
    });
    backend.commands.set('disconnect_channel', (args) => {
      live.delete(String(args.id));
      return null;
    });
    openDialog();
    await screen.settle();
    choice('New Remote Route')!.click();
    await screen.settle();
    screen.click('Telegram');
    await next();
    screen.type('connection-token', '33:fresh');
    screen.click('Create new');
    await screen.settle();
    expect(backend.sqlite.query('SELECT name FROM channels ORDER BY rowid')).toHaveLength(3);
    screen.click('Cancel');
    await screen.settle();
    expect(screen.container.querySelector('.route-wizard')).toBeNull();
    expect(choice('Local only')?.getAttribute('aria-pressed')).toBe('false');
    expect(backend.sqlite.query('SELECT name FROM channels ORDER BY rowid')).toEqual([
      { name: 'Team Bot' },
      { name: 'Night Bot' },
    ]);
  });
});

describe('the sender groups of a route', () => {
  const groups = [
    { id: 'anyone', name: 'Anyone', builtin: true, members: [] },
    { id: 'ops', name: 'Ops Team', builtin: false, members: [] },
    { id: 'dev', name: 'Dev', builtin: false, members: [] },
  ];

  it.each([
    [['anyone'], 'Anyone in this chat'],
    [[], '0 groups'],
    [['ops'], 'Ops Team'],
    [['ops', 'ops'], 'Ops Team'],
    [['ops', 'dev'], '2 groups'],
    [['Ops', 'dev', 'gone'], '3 groups'],
    [['gone'], 'gone'],
  ])('%j read as %j', (selected, label) => {
    expect(senderGroupsLabel(selected, groups)).toBe(label);
  });

  it.each([
    ['42 Ana', [{ senderIdentity: 'telegram:c1:42', label: 'Ana' }]],
    ['  42  \n\n 43 Bo Li', [
      { senderIdentity: 'telegram:c1:42', label: null },
      { senderIdentity: 'telegram:c1:43', label: 'Bo Li' },
    ]],
    ['Telegram:c1:42 Ana', [{ senderIdentity: 'telegram:c1:42', label: 'Ana' }]],
  ])('the senders %j of a connection are %j', (text, members) => {
    expect(parseConnectionSenderLines(text, 'Telegram', 'c1')).toEqual({ members, problems: [] });
  });

  it.each([
    ['telegram', 'Ana\n42 Ana', ['Line 1: "Ana" is not a Telegram user ID: digits only.']],
    ['telegram', '42\n\ntelegram:c9:7 Bo', ['Line 3: "telegram:c9:7" is not a Telegram user ID: digits only.']],
    ['discord', '1234567890 Ana\n@ana', ['Line 2: "@ana" is not a Discord user ID: digits only.']],
    ['whatsapp', '+4915112345678\n4915@s.whatsapp.net\nAna', ['Line 3: "Ana" is not a WhatsApp phone number or JID.']],
  ])('on %s the senders %j are refused as %j', (platform, text, problems) => {
    expect(parseConnectionSenderLines(text, platform, 'c1').problems).toEqual(problems);
  });

  it.each<[string, string[], boolean]>([
    ['open to the chat', ['anyone'], false],
    ['a group with a sender on the route\'s connection', ['team'], false],
    ['a group whose senders write on another connection', ['elsewhere'], true],
    ['a group kept from a bare id, with no connection', ['bare'], true],
    ['a group nobody defined', ['ghosts'], true],
    ['one reaching group among closed ones', ['bare', 'team'], false],
  ])('a route %s admits nobody: %j', (_, senderGroupIds, nobody) => {
    const groups = [
      { id: 'team', members: [{ senderIdentity: 'Telegram:C1:42', label: 'Ana' }] },
      { id: 'elsewhere', members: [{ senderIdentity: 'telegram:c9:42', label: 'Ana' }] },
      { id: 'bare', members: [{ senderIdentity: '42', label: 'Ana' }] },
    ];
    const line = routeAdmitsNobodyLine({ platform: 'telegram', channelId: 'c1', senderGroupIds }, groups);
    expect(line).toBe(nobody ? 'Nobody can use this route: its sender groups list no sender on its connection.' : null);
  });

  it('offers saved groups in the wizard, and a new one made there joins the picked ones', async () => {
    await useSenderGroupsStore.getState().addSenderGroup({ name: 'Dev', members: [] });
    screen.render(<RouteWizard onClose={() => undefined} />);
    await screen.settle();
    screen.click('Telegram');
    await next();
    await next();
    screen.type('route-address', '42');
    await next();
    screen.click('Restrict access');
    expect(screen.container.querySelector('.sender-group-form')).toBeNull();
    check('Dev');
    await screen.settle();
    screen.click('New sender group');
    screen.type('sender-group-name', 'Ops Team');
    screen.type('sender-group-senders', '42');
    screen.click('Save sender group');
    await screen.settle();
    expect(screen.container.querySelector('.sender-group-picker__label')?.textContent).toBe('2 groups');
    expect(screen.container.querySelector('.sender-group-form')).toBeNull();
    expect(screen.button('Continue').disabled).toBe(false);
  });

  it('reads "{n} groups" on the route editor once several are picked', async () => {
    for (const name of ['Ops Team', 'Dev']) {
      await useSenderGroupsStore.getState().addSenderGroup({ name, members: [] });
    }
    await useChannelsStore.getState().loadChannels();
    const route = await useChannelsStore.getState().addChannelPreset({
      name: 'Team chat',
      channelId: 'c1',
      platform: 'telegram',
      address: '42',
      triggerWord: null,
      senderGroupIds: ['anyone'],
    });
    screen.render(<RouteEditor route={route} onClose={() => undefined} />);
    const label = () => screen.container.querySelector('.sender-group-picker__label')?.textContent;
    expect(label()).toBe('Anyone in this chat');
    check('Ops Team');
    await screen.settle();
    expect(label()).toBe('Ops Team');
    check('Dev');
    await screen.settle();
    expect(label()).toBe('2 groups');
    check('Anyone in this chat');
    await screen.settle();
    expect(label()).toBe('Anyone in this chat');
  });
});
