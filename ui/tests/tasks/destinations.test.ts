// Destination lists, templates, notification shaping and the delivery of one run's artifact.
import { beforeEach, describe, expect, it } from 'vitest';
import { createScheduledJobArtifact } from '../../src/tasks/artifact';
import { deliverScheduledJobArtifact, deliveryFailureText } from '../../src/tasks/deliveries';
import {
  describeDestination,
  replaceScheduledJobDestinations,
  DEFAULT_ROUTE_TEMPLATE,
  validateDestinations,
  type DestinationInput,
} from '../../src/tasks/destinations';
import { createScheduledJobDispatch } from '../../src/tasks/dispatches';
import { shapeNotification } from '../../src/tasks/notification-shape';
import { saveScheduledJob } from '../../src/tasks/task-records';
import { routeText } from '../../src/tasks/route-text';
import { renderTemplate } from '../../src/tasks/templates';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();

const routes = [
  { id: 'r1', name: 'Ops chat', channelId: 'c1', platform: 'telegram', address: 'tg:42', triggerWord: null, senderGroupIds: [] },
  { id: 'r2', name: 'Orphan', channelId: 'gone', platform: 'telegram', address: 'tg:7', triggerWord: null, senderGroupIds: [] },
];
const channels = [{ id: 'c1', name: 'Work bot', platform: 'telegram', legacyToken: null, triggerWord: null, autoConnectEnabled: true }];
const context = { routes, channels, mcpTools: [{ serverId: 'notes', toolName: 'append' }] };

describe('validating destinations', () => {
  it('puts one enabled Inbox first whatever the list holds', () => {
    const list = validateDestinations([
      { kind: 'desktop_notification' },
      { kind: 'in_app', id: 'keep', enabled: false },
      { kind: 'in_app', id: 'drop' },
    ]);
    expect(list).toEqual([
      { id: 'keep', kind: 'in_app', config: {}, enabled: true },
      { kind: 'desktop_notification', config: {}, enabled: true },
    ]);
  });

  it.each<[DestinationInput, string]>([
    [{ kind: 'channel', config: {} }, 'Remote route destinations need a route.'],
    [{ kind: 'channel', config: { presetId: 'nope' } }, 'The remote route "nope" is not currently configured.'],
    [{ kind: 'channel', config: { presetId: 'r2' } }, 'The remote route "Orphan" needs its connection.'],
    [{ kind: 'mcp_tool', config: { serverId: 'notes' } }, 'MCP destinations need a server and tool.'],
    [{ kind: 'mcp_tool', config: { serverId: 'notes', toolName: 'erase' } }, 'The connected app destination "notes / erase" is not currently available.'],
  ])('refuses %j with %j', (entry, message) => {
    expect(() => validateDestinations([entry], context)).toThrow(message);
  });

  it.each<DestinationInput>([
    { kind: 'channel', config: { presetId: 'r1' } },
    { kind: 'channel', config: { targetId: 'r1' } },
    { kind: 'channel', config: {}, enabled: false },
    { kind: 'mcp_tool', config: { serverId: 'notes', toolName: 'append' } },
  ])('accepts %j', (entry) => {
    expect(() => validateDestinations([entry], context)).not.toThrow();
  });

  it('gives a route its default template and reads an older target key', () => {
    const [, route] = validateDestinations([{ kind: 'channel', config: { targetId: ' r1 ' } }], context);
    expect(route?.config).toEqual({ presetId: 'r1', template: '{{title}}\n\n{{summary}}\n\n{{body_text}}' });
  });

  it.each([
    [{ kind: 'in_app' as const, config: {} }, 'Saved to Inbox'],
    [{ kind: 'desktop_notification' as const, config: {} }, 'Desktop alert on this computer'],
    [{ kind: 'channel' as const, config: { presetId: 'r1' } }, 'Remote Route · Ops chat · Work bot'],
    [{ kind: 'channel' as const, config: { presetId: 'r2' } }, 'Remote Route · Orphan · connection missing'],
    [{ kind: 'channel' as const, config: { presetId: 'zz' } }, 'Remote Route · zz'],
    [{ kind: 'channel' as const, config: {} }, 'Remote Route · route required'],
    [{ kind: 'mcp_tool' as const, config: {} }, 'MCP Tool · server / tool'],
  ])('describes %j as %j', (destination, text) => {
    expect(describeDestination(destination, context)).toBe(text);
  });
});

const artifact = (body: string, patch: Partial<Parameters<typeof createScheduledJobArtifact>[0]> = {}) =>
  createScheduledJobArtifact({
    body,
    conversationId: 'conv-1',
    conversationTitle: 'Task: Build watch',
    providerId: 'p',
    model: 'm',
    jobLabel: 'Build watch',
    scheduledFor: '2026-05-01T09:00:00.000Z',
    ...patch,
  });

describe('templates and artifacts', () => {
  it('fills known fields in any case and drops unknown ones', () => {
    const result = artifact('## Done\n\nAll **good**.');
    expect(renderTemplate('{{ TITLE }}: {{nothing}}', result)).toBe('Build watch: ');
    expect(renderTemplate('{{unknown}} {{other}}', result).trim()).toBe('');
    expect(result).toMatchObject({ body_text: 'Done\n\nAll good.', summary: 'Done', title: 'Build watch' });
  });

  it('cuts a long summary and stands in for an empty body', () => {
    expect(artifact('x'.repeat(300)).summary).toBe(`${'x'.repeat(237)}...`);
    expect(artifact('  ')).toMatchObject({ body_markdown: '(no content)' });
  });
});

describe('the chat text of a route', () => {
  it.each([
    ['a one-line answer', 'The build is green.', {}, 'Build watch\n\nThe build is green.'],
    [
      'a plain reminder',
      '## Reminder\nTake a walk',
      { title: 'Walk reminder' },
      'Walk reminder\n\nReminder\nTake a walk',
    ],
    [
      'an answer in paragraphs',
      'Two checks failed.\nBoth on main.\n\nRerun them.',
      {},
      'Build watch\n\nTwo checks failed.\nBoth on main.\n\nRerun them.',
    ],
  ])('carries the title and %s once with the default template', (_, body, patch, text) => {
    expect(routeText(DEFAULT_ROUTE_TEMPLATE, artifact(body, patch))).toBe(text);
  });

  it('keeps a template of its own as written when nothing repeats', () => {
    expect(routeText('{{title}}: {{summary}}', artifact('Green.'))).toBe('Build watch: Green.');
  });
});

describe('shaping a desktop notification', () => {
  it('gives a failed build a status, a highlight and the next step', () => {
    const shaped = shapeNotification(
      artifact('The build failed on main.\nNext step: rerun the flaky test suite.'),
    );
    expect(shaped.body).toBe(
      'Status: Needs attention\nHighlights: The build failed on main\nAction: rerun the flaky test suite.',
    );
  });

  it.each([
    ['All checks passed. No issues found.', { title: 'Daily', jobLabel: 'Daily' }, 'Status: Result ready'],
    ['Time to stretch.', { title: 'Reminder: stretch', jobLabel: 'Stretch', conversationTitle: 'Reminder: Stretch' }, 'Status: Reminder due'],
    ['The price changed to $30.', { title: 'Price', jobLabel: 'Price', conversationTitle: 'Watcher: Price' }, 'Status: Change detected'],
    ['Markets are calm.', { title: 'Morning brief', jobLabel: 'Morning brief' }, 'Status: Brief ready'],
  ])('reads %j as %j', (body, patch, status) => {
    expect(shapeNotification(artifact(body, patch)).body.split('\n')[0]).toBe(status);
  });

  it('prefers the notification body when one is given', () => {
    expect(shapeNotification(artifact('Body', { notificationBody: 'Stand up' })).body).toBe('Stand up');
  });
});

describe('delivering a run', () => {
  beforeEach(() => {
    backend.sqlite.run(
      `INSERT INTO channels (id, name, platform, created_at) VALUES ('c1', 'Work bot', 'telegram', '2026-01-01')`,
    );
    // A route left behind by a connection deleted under an older version.
    backend.sqlite.run('PRAGMA foreign_keys = OFF');
    backend.sqlite.run(
      `INSERT INTO channel_presets (id, name, channel_id, platform, address, created_at)
       VALUES ('r1', 'Ops chat', 'c1', 'telegram', 'tg:42', '2026-01-01'),
              ('r2', 'Orphan', 'gone', 'telegram', 'tg:7', '2026-01-01')`,
    );
    backend.sqlite.run('PRAGMA foreign_keys = ON');
    backend.commands.set('plugin:notification|permission_state', () => 'granted');
    backend.commands.set('plugin:notification|notify', () => null);
  });

  async function runWith(destinations: DestinationInput[]) {
    const task = await saveScheduledJob({
      label: 'Build watch',
      jobKind: 'prompt',
      trigger: { kind: 'manual' },
      payload: { prompt: 'x' },
    });
    const stored = await replaceScheduledJobDestinations(task.id, destinations);
    const dispatch = await createScheduledJobDispatch({
      jobId: task.id,
      label: task.label,
      jobKind: 'prompt',
      scheduledFor: '2026-05-01T09:00:00.000Z',
    });
    const results = await deliverScheduledJobArtifact(artifact('Done.'), dispatch.id, stored);
    const attempts = backend.sqlite.query(
      `SELECT destination_kind, status, error FROM scheduled_job_delivery_attempts
       WHERE dispatch_id = $1 ORDER BY created_at, rowid`,
      [dispatch.id],
    );
    return { results, attempts };
  }

  it('saves to the inbox, alerts the desktop and queues the chat text', async () => {
    const { results, attempts } = await runWith([
      { kind: 'desktop_notification' },
      { kind: 'channel', config: { presetId: 'r1', template: '{{title}}: {{body_text}}' } },
    ]);
    expect(results.map((result) => result.status)).toEqual(['delivered', 'delivered', 'queued']);
    expect(attempts.map((row) => row.status)).toEqual(['delivered', 'delivered', 'queued']);
    const outbox = backend.sqlite.query(
      'SELECT channel_id, chat_id, content, bot_id, context_conversation_id FROM outbound_channel_messages',
    );
    expect(outbox).toEqual([
      { channel_id: 'c1', chat_id: 'tg:42', content: 'Build watch: Done.', bot_id: '__channel_system__', context_conversation_id: 'conv-1' },
    ]);
    const notify = backend.calls.find((call) => call.cmd === 'plugin:notification|notify');
    expect((notify?.args.options as { extra: unknown }).extra).toMatchObject({
      source: 'scheduled_job',
      conversationId: 'conv-1',
    });
  });

  it('a route whose connection was deleted fails alone, and a disabled one is skipped', async () => {
    const { results, attempts } = await runWith([
      { kind: 'desktop_notification' },
      { kind: 'channel', config: { presetId: 'r1' }, enabled: false },
    ]);
    expect(attempts.map((row) => row.status)).toEqual(['delivered', 'delivered', 'skipped']);
    expect(attempts[2]?.error).toBe('The destination was disabled when the run completed.');
    expect(deliveryFailureText(results)).toBeNull();

    backend.sqlite.run('PRAGMA foreign_keys = OFF');
    backend.sqlite.run(`DELETE FROM channels WHERE id = 'c1'`);
    backend.sqlite.run('PRAGMA foreign_keys = ON');
    const second = await runWith([{ kind: 'channel', config: { presetId: 'r1' } }]);
    expect(second.attempts.map((row) => row.status)).toEqual(['delivered', 'failed']);
    expect(deliveryFailureText(second.results)).toBe('The remote route "Ops chat" needs its connection.');
  });

  it('fails the run when the chat text cannot be queued, never losing it silently', async () => {
    backend.sqlite.run(
      `INSERT INTO channel_presets (id, name, channel_id, platform, address, created_at)
       VALUES ('blank', 'No address', 'c1', 'telegram', '  ', '2026-01-01')`,
    );
    const blank = await runWith([{ kind: 'channel', config: { presetId: 'blank' } }]);
    expect(blank.attempts.map((row) => [row.status, row.error])).toEqual([
      ['delivered', null],
      ['failed', 'Remote route destinations could not queue the rendered message.'],
    ]);
    expect(deliveryFailureText(blank.results)).toBe(
      'Remote route destinations could not queue the rendered message.',
    );

    backend.sqlite.run(
      `CREATE TRIGGER refuse_outbox BEFORE INSERT ON outbound_channel_messages
       BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END`,
    );
    try {
      const refused = await runWith([{ kind: 'channel', config: { presetId: 'r1' } }]);
      expect(refused.attempts.map((row) => row.status)).toEqual(['delivered', 'failed']);
      expect(deliveryFailureText(refused.results)).toContain('database or disk is full');
      expect(backend.sqlite.query('SELECT COUNT(*) AS n FROM outbound_channel_messages')).toEqual([{ n: 0 }]);
    } finally {
      backend.sqlite.run('DROP TRIGGER refuse_outbox');
    }
  });

  it('explains a desktop alert without permission', async () => {
    backend.commands.set('plugin:notification|permission_state', () => 'denied');
    const { results } = await runWith([{ kind: 'desktop_notification' }]);
    expect(deliveryFailureText(results)).toBe(
      'Allow desktop notifications for Vesk Tarn to use this destination.',
    );
  });
});
