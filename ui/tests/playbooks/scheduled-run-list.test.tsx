// The Playbooks screen while a scheduled playbook run finishes in the window's runner: the list
// follows the run without being reopened.
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { runConversationSessionTurn } from '../../src/agent/session/session-turn';
import { upsertPlaybook } from '../../src/playbooks/playbook-records';
import { savePlaybookSchedule } from '../../src/playbooks/playbook-schedules';
import { PlaybooksScreen } from '../../src/playbooks/PlaybooksScreen';
import { createScheduledJobDispatch, getScheduledJobDispatch } from '../../src/tasks/dispatches';
import { createScheduledJobRunner } from '../../src/tasks/runner';
import { reloadAfterRun } from '../../src/tasks/runner-mount';
import { TestScreen } from '../support/dom';
import { done, ScriptedAdapter, text } from '../support/scripted-adapter';
import { sessionTurnDeps, testProvider } from '../support/session-turn-deps';
import { useScheduledPlaybooks } from '../support/scheduled-playbooks';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();
useScheduledPlaybooks();
let screen: TestScreen;

beforeAll(() => {
  backend.sqlite.run('CREATE VIRTUAL TABLE memory_pack_fts USING fts5(title, summary, tags, content_text)');
});
beforeEach(() => {
  screen = new TestScreen();
});
afterEach(() => screen.unmount());

const playbook = (name: string) =>
  upsertPlaybook({
    name,
    description: `${name} things.`,
    scopeType: 'personal',
    workspacePath: null,
    manifest: {},
    bodyMarkdown: `# ${name}`,
  });

const savedNames = () =>
  [...screen.container.querySelectorAll('[aria-label="Saved playbooks"] .playbooks__name')].map(
    (button) => button.textContent,
  );

describe('a scheduled playbook run', () => {
  it('moves the playbook it ran to the top of the open list', async () => {
    const deploy = await playbook('Deploy');
    await playbook('Review');
    backend.sqlite.run(
      `UPDATE playbooks SET updated_at = CASE name WHEN 'Deploy' THEN '2026-01-01T00:00:00.000Z' ELSE '2026-01-02T00:00:00.000Z' END`,
    );
    const { job } = await savePlaybookSchedule({
      playbook: deploy,
      runKind: 'run',
      timing: { cadence: 'daily', timeOfDay: '07:30' },
      workspacePath: null,
      fallback: { providerId: 'p1', model: 'm1' },
      inputValues: {},
    });
    screen.render(<PlaybooksScreen onOpenChat={() => undefined} />);
    await screen.settle();
    expect(savedNames()).toEqual(['Review', 'Deploy']);

    const dispatch = await createScheduledJobDispatch({
      jobId: job.id,
      label: job.label,
      jobKind: 'playbook',
      resourceKind: 'playbook',
      scheduledFor: new Date(Date.now() - 1000).toISOString(),
    });
    const deps = sessionTurnDeps({ p1: new ScriptedAdapter([[text('Deployed.'), done()]]) });
    const runner = createScheduledJobRunner({
      providers: () => [testProvider('p1')],
      runTurn: (request) => runConversationSessionTurn(request, deps),
      mcpTools: async () => [],
      fetchSource: async () => '',
      refreshPulse: async () => undefined,
      reload: reloadAfterRun,
      log: { warn: () => undefined },
    });
    await runner.scan();
    await runner.idle();
    await screen.settle(50);

    expect((await getScheduledJobDispatch(dispatch.id))?.status).toBe('completed');
    expect(savedNames()).toEqual(['Deploy', 'Review']);
  });
});
