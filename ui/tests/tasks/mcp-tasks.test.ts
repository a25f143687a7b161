// Tasks that use a connected MCP server: live sources read through its tools, a connected-app
// destination that calls one, and the editor's picker over its real tool list, against the MCP
// client's reference server "everything" run for real.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { runConversationSessionTurn } from '../../src/agent/session/session-turn';
import { replaceScheduledJobDestinations, type DestinationInput } from '../../src/tasks/destinations';
import { createScheduledJobDispatch, getScheduledJobDispatch } from '../../src/tasks/dispatches';
import { fetchLiveSource, listMcpToolRefs } from '../../src/tasks/live-sources';
import { createScheduledJobRunner, type RunnerServices } from '../../src/tasks/runner';
import { saveScheduledTask } from '../../src/tasks/save-task';
import { liveSourceOptions, sourceFields } from '../../src/tasks/source-options';
import { saveScheduledJob, type ScheduledJobInput } from '../../src/tasks/task-records';
import { listConnectedMcpTools } from '../../src/tools/mcp/mcp-tools';
import { connectEverythingServer, type ReferenceServer } from '../support/reference-mcp-server';
import { done, ScriptedAdapter, text } from '../support/scripted-adapter';
import { sessionTurnDeps, testProvider } from '../support/session-turn-deps';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();
const provider = testProvider('p1');
let server: ReferenceServer;
let adapter: ScriptedAdapter;

beforeAll(async () => {
  server = await connectEverythingServer(backend, 'everything');
}, 30_000);
afterAll(() => server.close());
beforeEach(() => {
  adapter = new ScriptedAdapter([]);
});

function services(): RunnerServices {
  const deps = sessionTurnDeps({ p1: adapter });
  return {
    providers: () => [provider],
    runTurn: (request) => runConversationSessionTurn(request, deps),
    mcpTools: listMcpToolRefs,
    fetchSource: fetchLiveSource,
    refreshPulse: async () => undefined,
    reload: () => undefined,
    log: { warn: () => undefined },
  };
}

async function saveTask(input: Partial<ScheduledJobInput>, destinations: DestinationInput[]) {
  const job = await saveScheduledJob({
    label: 'Standup',
    jobKind: 'prompt',
    resourceKind: 'task',
    trigger: { kind: 'manual' },
    payload: { taskType: 'prompt', prompt: 'Report.', providerId: 'p1', model: 'm1' },
    ...input,
  });
  await replaceScheduledJobDestinations(job.id, destinations);
  return job;
}

async function runTask(job: { id: string; label: string }) {
  const dispatch = await createScheduledJobDispatch({
    jobId: job.id,
    label: job.label,
    jobKind: 'prompt',
    originKind: 'manual',
    scheduledFor: new Date(Date.now() - 1000).toISOString(),
    triggerEvent: { kind: 'manual' },
  });
  const runner = createScheduledJobRunner(services());
  await runner.scan();
  await runner.idle();
  return getScheduledJobDispatch(dispatch.id);
}

async function runOnce(input: Partial<ScheduledJobInput>, destinations: DestinationInput[] = [{ kind: 'in_app' }]) {
  const job = await saveTask(input, destinations);
  return { job, dispatch: await runTask(job) };
}

const attempts = () =>
  backend.sqlite.query('SELECT destination_kind, status, error, response_json FROM scheduled_job_delivery_attempts ORDER BY created_at, rowid');

describe('live sources on a connected server', () => {
  it('a source reminder reads the tool and gives its text to the model as untrusted data', async () => {
    adapter = new ScriptedAdapter([[text('Standup at 9: notes are in.'), done()]]);
    const { dispatch } = await runOnce({
      payload: {
        taskType: 'reminder',
        reminderMode: 'source',
        message: 'Standup soon',
        contextSourceServerId: 'everything',
        contextSourceToolName: 'echo',
        contextSourceArguments: { message: 'notes for standup' },
        providerId: 'p1',
        model: 'm1',
      },
    });
    expect(dispatch?.status).toBe('completed');
    const prompt = JSON.stringify(adapter.requests[0]?.messages);
    expect(prompt).toContain('Context source: everything / echo');
    expect(prompt).toContain('Live source snapshot:\\n```text\\nEcho: notes for standup\\n```');
  });

  it('a watcher keeps the first snapshot silently and reports once the tool answers differently', async () => {
    adapter = new ScriptedAdapter([[text('The sum went up.'), done()]]);
    const watcher = (b: number) => ({
      taskType: 'watcher',
      sourceServerId: 'everything',
      sourceToolName: 'get-sum',
      sourceArguments: { a: 1, b },
      providerId: 'p1',
      model: 'm1',
    });
    const job = await saveTask({ payload: watcher(2) }, [{ kind: 'in_app' }]);
    expect(await runTask(job)).toMatchObject({ status: 'completed', result_json: null });
    expect(await runTask(job)).toMatchObject({ status: 'completed', result_json: null });
    expect(adapter.requests).toHaveLength(0);
    const [row] = backend.sqlite.query('SELECT state_json FROM scheduled_jobs WHERE id = $1', [job.id]);
    expect(JSON.parse(String(row!.state_json)).watcher.lastSnapshot).toContain('3');
    backend.sqlite.query('UPDATE scheduled_jobs SET payload_json = $1 WHERE id = $2', [JSON.stringify(watcher(5)), job.id]);
    const changed = await runTask(job);
    expect(changed?.status).toBe('completed');
    expect(changed?.result_json).toContain('The sum went up.');
    expect(adapter.requests).toHaveLength(1);
    const prompt = JSON.stringify(adapter.requests[0]?.messages);
    expect(prompt).toContain('Source: everything / get-sum');
    expect(prompt).toMatch(/Previous snapshot:[\s\S]*3[\s\S]*Current snapshot:[\s\S]*6/);
  });

  it('a tool that answers with an error fails the run with its text', async () => {
    const { dispatch, job } = await runOnce({
      payload: {
        taskType: 'watcher',
        sourceServerId: 'everything',
        sourceToolName: 'get-sum',
        sourceArguments: { a: 'one' },
        providerId: 'p1',
        model: 'm1',
      },
    });
    expect(dispatch?.status).toBe('failed');
    expect(dispatch?.error).toMatch(/\S/);
    expect(dispatch?.error).not.toBe('The MCP tool reported an error.');
    expect(backend.sqlite.query(`SELECT last_error FROM scheduled_jobs WHERE id = $1`, [job.id])).toEqual([
      { last_error: dispatch?.error },
    ]);
    expect(adapter.requests).toHaveLength(0);
  });
});

describe('a connected-app destination', () => {
  it('calls the tool with the rendered arguments and stores its answer', async () => {
    adapter = new ScriptedAdapter([[text('All green.'), done()]]);
    const { dispatch } = await runOnce({}, [
      { kind: 'in_app' },
      { kind: 'mcp_tool', config: { serverId: 'everything', toolName: 'echo', argumentsTemplate: { message: '{{title}}: {{ Summary }}' } } },
    ]);
    expect(dispatch?.status).toBe('completed');
    const [inbox, app] = attempts();
    expect(inbox).toMatchObject({ destination_kind: 'in_app', status: 'delivered' });
    expect(app).toMatchObject({ destination_kind: 'mcp_tool', status: 'delivered', error: null });
    expect(JSON.parse(String(app!.response_json))).toEqual({
      serverId: 'everything',
      toolName: 'echo',
      arguments: { message: 'Standup: All green.' },
      response: 'Echo: Standup: All green.',
    });
  });

  it('fails alone when the tool refuses its arguments, and the dispatch names why', async () => {
    adapter = new ScriptedAdapter([[text('All green.'), done()]]);
    const { dispatch } = await runOnce({}, [
      { kind: 'in_app' },
      { kind: 'mcp_tool', config: { serverId: 'everything', toolName: 'get-sum', argumentsTemplate: { a: '{{title}}' } } },
    ]);
    const [inbox, app] = attempts();
    expect(inbox).toMatchObject({ status: 'delivered' });
    expect(app).toMatchObject({ destination_kind: 'mcp_tool', status: 'failed' });
    expect(dispatch).toMatchObject({ status: 'failed', error: app!.error });
  });
});

describe('saving against the connected tools', () => {
  const input = (payload: Record<string, unknown>, destinations: DestinationInput[] = [{ kind: 'in_app' }]) => ({
    label: 'Watch',
    trigger: { kind: 'manual' as const },
    payload: { providerId: 'p1', model: 'm1', ...payload } as never,
    destinations,
  });

  it.each([
    [
      input({ taskType: 'watcher', sourceServerId: 'everything', sourceToolName: 'nope' }),
      'The live data source "everything / nope" is not currently available. Reconnect it before this task can run.',
    ],
    [
      input({ taskType: 'reminder', reminderMode: 'source', message: 'Hi', contextSourceServerId: 'gone', contextSourceToolName: 'echo' }),
      'The live data source "gone / echo" is not currently available. Reconnect it before this task can run.',
    ],
    [
      input({ taskType: 'prompt', prompt: 'Go.' }, [{ kind: 'mcp_tool', config: { serverId: 'everything', toolName: 'nope' } }]),
      'The connected app destination "everything / nope" is not currently available.',
    ],
  ])('refuses %#', async (task, message) => {
    await expect(saveScheduledTask(task, null)).rejects.toThrow(message);
    expect(backend.sqlite.query('SELECT id FROM scheduled_jobs')).toEqual([]);
  });

  it('keeps a watcher on a connected tool', async () => {
    const { job } = await saveScheduledTask(
      input({ taskType: 'watcher', sourceServerId: 'everything', sourceToolName: 'echo', sourceArguments: { message: 'x' } }),
      null,
    );
    expect(job.payload).toMatchObject({ sourceServerId: 'everything', sourceToolName: 'echo' });
  });
});

describe('the editor over the real tool list', () => {
  it('offers the web fetch and the server tools, with a form from the tool schema', async () => {
    const tools = (await listConnectedMcpTools()).map(({ serverId, tool }) => ({
      serverId,
      name: tool.name,
      description: tool.description,
      inputSchema: tool.input_schema,
    }));
    const options = liveSourceOptions(tools);
    const labels = options.map((option) => option.label);
    expect(labels).toContain('Web and URLs · Web Fetch');
    expect(labels).toContain('Connected app tools · Echo · everything');
    expect(labels).toEqual([...labels].sort());
    const echo = options.find((option) => option.name === 'echo')!;
    expect(sourceFields(echo.inputSchema)).toEqual([
      { key: 'message', label: 'Message', kind: 'string', options: [], required: true },
    ]);
    const sum = options.find((option) => option.name === 'get-sum')!;
    expect(sourceFields(sum.inputSchema).map((field) => [field.key, field.kind])).toEqual([
      ['a', 'number'],
      ['b', 'number'],
    ]);
  });
});
