// Phone requests against the real agent processor and session turn (scripted models), a real
// SQLite with the chat tables and the backend's agent commands behind the fake bridge.
import { describe, expect, it } from 'vitest';
import { SessionTaskLists, useSessionTaskStore } from '../../src/tools/tasks/task-store';
import { todoWriteTool } from '../../src/tools/tasks/todo-write';
import { ToolRegistry } from '../../src/tools/tool-registry';
import {
  getOrCreateScopedBotConversation,
  readConversationFlags,
} from '../../src/data/bot-conversations';
import type { UpdateView } from '../../src/remote/update-approval';
import type { ScheduledJob, ScheduledJobDispatch } from '../../src/tasks/task-types';
import { attachPackToOwner } from '../../src/memory/memory-mounts';
import { getAppDb } from '../../src/data/app-db';
import { getPlaybook, upsertPlaybook } from '../../src/playbooks/playbook-records';
import { getConversation } from '../../src/data/conversations';
import { createMessageAtNextSequence } from '../../src/data/messages';
import { type RemoteReply, SHORTENED_NOTICE } from '../../src/remote-envelopes/envelope';
import type { RemoteClient } from '../../src/remote/visibility';
import { directRequestDeps } from '../../src/remote/direct-request-deps';
import { deferred, settle } from '../support/async';
import { blind, CANARY, leaks, protection } from '../support/canary';
import { done, hangAfter, text, toolCall } from '../support/scripted-adapter';
import { desktop, mobileBinding, otherPhone, phone, setUp } from '../support/remote-requests';
import type { BotApprovalRegistry } from '../../src/agents/approvals/registry';
import type { DataProtection } from '../../src/data-protection/protection';

describe('a phone turn', () => {
  it('streams the answer in batches, ends with the stored ids and can be read again by its phone only', async () => {
    const { bots, ask, sent, notices, typesOf } = setUp([[text('Hel'), text('lo'), text(' there'), done()]]);
    bots.add('a1', { channel_binding: mobileBinding });
    await ask(phone, 'turn.create', { botId: 'a1', prompt: 'Say hello' }, 'r1');

    const types = typesOf('r1');
    expect(types[0]).toBe('turn.status');
    expect(types).toContain('turn.user_message');
    expect(types.slice(-2)).toEqual(['turn.complete', 'conversation.changed']);
    const deltas = sent.filter((reply) => reply.type === 'turn.text_delta');
    // Deltas that arrive together go as one.
    expect(deltas.length).toBeLessThan(3);
    expect(deltas.map((reply) => (reply.payload as { delta: string }).delta).join('')).toBe('Hello there');
    const complete = sent.find((reply) => reply.type === 'turn.complete')!.payload as Record<string, unknown>;
    expect(complete.content).toBe('Hello there');
    expect(typeof complete.assistantMessageId).toBe('string');
    expect(sent.every((reply) => reply.deviceId === 'phone-1')).toBe(true);
    expect(notices).toEqual([
      expect.objectContaining({ key: 'turn:r1', kind: 'completed', detail: 'Hello there' }),
    ]);

    sent.length = 0;
    await ask(phone, 'turn.recover', { requestId: 'r1' });
    const snapshot = sent.find((reply) => reply.type === 'turn.snapshot')!.payload as Record<string, unknown>;
    expect(snapshot).toMatchObject({ requestId: 'r1', status: 'completed', content: 'Hello there' });
    expect(snapshot.assistantMessageId).toBe(complete.assistantMessageId);

    sent.length = 0;
    await ask(otherPhone, 'turn.recover', { requestId: 'r1' });
    expect(sent).toEqual([
      expect.objectContaining({ type: 'turn.recovery_missing', deviceId: 'phone-2', payload: { requestId: 'r1' } }),
    ]);
  });

  it('of a directly linked computer sends its answer over the link and no push notice', async () => {
    const { bots, ask, deps, sent, notices } = setUp([[text('Hello there'), done()]]);
    bots.add('a1', { channel_binding: mobileBinding });
    const linked: RemoteReply[] = [];
    await ask(desktop, 'turn.create', { botId: 'a1', prompt: 'Say hello' }, 'd1', directRequestDeps(deps, (reply) => linked.push(reply)));
    expect(linked.find((reply) => reply.type === 'turn.complete')).toMatchObject({
      requestId: 'd1',
      deviceId: 'desk-1',
      payload: { content: 'Hello there' },
    });
    expect(sent).toEqual([]);
    expect(notices).toEqual([]);
  });

  it('is stopped by its own phone, not by another', async () => {
    const started = deferred<void>();
    const { bots, ask, sent, notices, mirror } = setUp([hangAfter([text('Partial')], () => started.resolve())]);
    bots.add('a1', { channel_binding: mobileBinding });
    const turn = ask(phone, 'turn.create', { botId: 'a1', prompt: 'long job' }, 'r2');
    await started.promise;

    await ask(otherPhone, 'turn.cancel', { requestId: 'r2' });
    expect(sent.some((reply) => reply.deviceId === 'phone-2')).toBe(false);
    expect(mirror.getRemoteBotTurn('r2', 'phone-1')?.status).not.toBe('cancelled');

    await ask(phone, 'turn.cancel', { requestId: 'r2' });
    await turn;
    expect(sent).toContainEqual(expect.objectContaining({ type: 'turn.status', payload: { status: 'cancelling' } }));
    expect(sent).toContainEqual(
      expect.objectContaining({ type: 'turn.error', payload: { message: 'Cancelled.', cancelled: true } }),
    );
    expect(mirror.getRemoteBotTurn('r2', 'phone-1')).toMatchObject({ status: 'cancelled', errorMessage: null });
    // A cancelled turn sends no push notification.
    expect(notices).toEqual([]);
  });

  it('forwards the approval it waits for, which only its own phone can answer', async () => {
    const tools = new ToolRegistry();
    tools.register(todoWriteTool(new SessionTaskLists(useSessionTaskStore)));
    const { bots, ask, sent, notices, mirror } = setUp(
      [
        [...toolCall('c1', 'todo_write', { todos: [{ content: 'Plan', status: 'pending' }] }), done('tool_use')],
        [text('Planned.'), done()],
      ],
      tools,
    );
    bots.add('a1', { channel_binding: mobileBinding });
    const turn = ask(phone, 'turn.create', { botId: 'a1', prompt: 'plan it' }, 'r5');
    let asked: RemoteReply | undefined;
    for (let round = 0; round < 50 && !asked; round++) {
      await settle();
      asked = sent.find((reply) => reply.type === 'permission.request');
    }
    const approvalId = (asked!.payload as { requestId: string }).requestId;
    expect(asked).toMatchObject({ requestId: approvalId, deviceId: 'phone-1' });
    expect(asked!.payload).toMatchObject({ toolCall: { id: 'c1', name: 'todo_write' } });
    expect(mirror.getRemoteBotTurn('r5', 'phone-1')?.status).toBe('awaiting_permission');
    expect(notices).toContainEqual(
      expect.objectContaining({ key: 'approval:r5', kind: 'approval', detail: 'Update the task list' }),
    );

    // Another phone's answer, even a refusal, leaves the approval waiting for its own phone.
    await ask(otherPhone, 'permission.resolve', { requestId: approvalId, decision: 'deny' });
    await settle();
    expect(mirror.getRemoteBotTurn('r5', 'phone-1')?.status).toBe('awaiting_permission');

    await ask(phone, 'permission.resolve', { requestId: approvalId, decision: 'allow' });
    await turn;
    expect(mirror.getRemoteBotTurn('r5', 'phone-1')).toMatchObject({ status: 'completed', content: 'Planned.' });
    const planned = Object.values(useSessionTaskStore.getState().tasksBySession).flat();
    expect(planned.map((task) => task.title)).toEqual(['Plan']);
  });

  const settledAway: [string, (approvals: BotApprovalRegistry, id: string) => void, number | undefined][] = [
    ['answered on the desktop', (approvals, id) => void approvals.resolve(id, 'allow'), undefined],
    ['left to time out', () => undefined, 50],
  ];
  it.each(settledAway)('tells its phone when it waits for an approval and goes on, and forgets one %s', async (_, answer, timeoutMs) => {
    const tools = new ToolRegistry();
    tools.register(todoWriteTool(new SessionTaskLists(useSessionTaskStore)));
    const answerHeld = deferred<void>();
    const { bots, ask, sent, mirror, approvals, adapter } = setUp(
      [
        [...toolCall('c1', 'todo_write', { todos: [{ content: 'Plan', status: 'pending' }] }), done('tool_use')],
        async (request) => {
          await answerHeld.promise;
          request.onEvent(text('Planned.'));
          request.onEvent(done());
        },
      ],
      tools,
      { approvalTimeoutMs: timeoutMs },
    );
    bots.add('a1', { channel_binding: mobileBinding });
    const turn = ask(phone, 'turn.create', { botId: 'a1', prompt: 'plan it' }, 'r6');
    for (let round = 0; round < 50 && approvals.list().length === 0; round++) await settle();
    const [waiting] = approvals.list();
    const statusesOf = (replies: RemoteReply[]) =>
      replies
        .filter((reply) => reply.type === 'turn.status' || reply.type === 'permission.request')
        .map((reply) => {
          if (reply.type !== 'turn.status') return reply.type;
          const { status, activity } = reply.payload as { status: string; activity?: string };
          return activity ? `${status} (${activity})` : status;
        });
    expect(statusesOf(sent).slice(-2)).toEqual(['awaiting_permission', 'permission.request']);

    // The approval is settled away from the phone while it waits.
    answer(approvals, waiting!.id);
    for (let round = 0; round < 100 && adapter.requests.length < 2; round++) {
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    expect(mirror.getRemoteBotTurn('r6', 'phone-1')).toMatchObject({
      status: 'running',
      pendingPermissionPayload: null,
    });

    // The phone comes back and reads its turn again: nothing asks it for that approval.
    const before = sent.length;
    await ask(phone, 'turn.recover', { requestId: 'r6' });
    const recovered = sent.slice(before);
    expect(recovered.map((reply) => reply.type)).not.toContain('permission.request');
    expect(recovered.find((reply) => reply.type === 'turn.snapshot')?.payload).toMatchObject({ status: 'running' });

    answerHeld.resolve();
    await turn;
    expect(statusesOf(sent.filter((reply) => reply.requestId === 'r6' || reply.requestId === waiting!.id))).toEqual([
      'accepted',
      'accepted',
      'running',
      'running (tool_calls)',
      'awaiting_permission',
      'permission.request',
      'running',
    ]);
    expect(mirror.getRemoteBotTurn('r6', 'phone-1')).toMatchObject({ status: 'completed', content: 'Planned.' });
  });

  it('tells the agent of host files only a linked desktop names', async () => {
    const { bots, ask, adapter } = setUp([[text('ok'), done()], [text('Title'), done()], [text('ok'), done()]]);
    bots.add('a1', { channel_binding: mobileBinding });
    const files = [{ name: 'report.pdf', hostPath: '/home/u/report.pdf' }];
    await ask(phone, 'turn.create', { botId: 'a1', prompt: 'read it', files }, 'h1');
    await ask(desktop, 'turn.create', { botId: 'a1', prompt: 'read it', files }, 'h2');
    const asked = adapter.requests.filter((request) => !JSON.stringify(request.messages).includes('short title'));
    expect(JSON.stringify(asked[0]!.messages)).not.toContain('/home/u/report.pdf');
    const lastQuestion = JSON.parse(JSON.stringify(asked.at(-1)!.messages)) as { content: unknown }[];
    expect(JSON.stringify(lastQuestion)).toContain('report.pdf: /home/u/report.pdf');
    expect(JSON.stringify(lastQuestion)).toContain('Use these exact paths if you need to read them:');
  });

  it('asks its questions on the phone and goes on with the answer of that phone only', async () => {
    const questions = {
      title: 'Choose',
      questions: [
        {
          id: 'pick',
          type: 'single_choice',
          title: 'Pick a colour',
          options: [
            { id: 'red', label: 'Red' },
            { id: 'blue', label: 'Blue' },
          ],
        },
      ],
    };
    const { bots, ask, sent, notices, mirror } = setUp([
      [...toolCall('q1', 'request_clarification', questions), done('tool_use')],
      [text('Blue it is.'), done()],
    ]);
    bots.add('a1', { channel_binding: mobileBinding });
    const turn = ask(phone, 'turn.create', { botId: 'a1', prompt: 'paint it' }, 'r6');
    let asked: RemoteReply | undefined;
    for (let round = 0; round < 50 && !asked; round++) {
      await settle();
      asked = sent.find((reply) => reply.type === 'clarification.request');
    }
    const request = (asked!.payload as { request: { id: string; title: string } }).request;
    expect(request.title).toBe('Choose');
    expect(mirror.getRemoteBotTurn('r6', 'phone-1')).toMatchObject({ status: 'awaiting_clarification', activity: 'questions' });
    expect(notices).toContainEqual(expect.objectContaining({ key: 'clarification:r6', detail: 'Choose' }));

    const answers = [{ questionId: 'pick', selectedOptionIds: ['blue'] }];
    await ask(otherPhone, 'clarification.submit', { requestId: request.id, answers }, 'k2');
    expect(sent.at(-1)).toMatchObject({ type: 'error', deviceId: 'phone-2', payload: { code: 'clarification_inactive' } });

    sent.length = 0;
    await ask(phone, 'turn.recover', { requestId: 'r6' });
    expect(sent.map((reply) => reply.type)).toEqual(['turn.user_message', 'turn.snapshot', 'clarification.request']);

    await ask(phone, 'clarification.submit', { requestId: request.id, answers }, 'k3');
    await turn;
    expect(mirror.getRemoteBotTurn('r6', 'phone-1')).toMatchObject({ status: 'completed', content: 'Blue it is.' });
  });

  it('shortens an answer of 100 KiB to its end behind the notice', async () => {
    const long = `${'a'.repeat(60_000)}${'b'.repeat(42_400)}END`;
    const { bots, ask, sent } = setUp([[text(long), done()]]);
    bots.add('a1', { channel_binding: mobileBinding });
    await ask(phone, 'turn.create', { botId: 'a1', prompt: 'long answer' }, 'r3');
    const content = (sent.find((reply) => reply.type === 'turn.complete')!.payload as { content: string }).content;
    expect(content.startsWith(`${SHORTENED_NOTICE}\n\n`)).toBe(true);
    expect(content.endsWith('END')).toBe(true);
    expect(new TextEncoder().encode(content).length).toBeLessThanOrEqual(32_768);
  });

  it.each([
    ['an agent not bound to phones', { botId: 'desk-agent', prompt: 'hi' }, 'This agent is not available from this computer.'],
    ['a stopped agent', { botId: 'stopped', prompt: 'hi' }, 'This agent is not available from this computer.'],
    ['no prompt and no attachment', { botId: 'a1', prompt: '  ' }, 'Write a message or attach a file.'],
    ['an unknown conversation', { botId: 'a1', prompt: 'hi', conversationId: 'nope' }, 'Conversation not found.'],
    ['a fresh chat in a missing folder', { botId: 'a1', prompt: 'hi', freshConversation: true, folderId: 'gone' }, 'Folder not found.'],
    ['an upload this phone does not hold', { botId: 'a1', prompt: 'hi', attachments: [{ uploadId: 'u1', id: 'x' }] }, 'One attachment is no longer available. Attach it again.'],
  ])('refuses %s with turn.error', async (_case, payload, message) => {
    const { bots, ask, sent, adapter } = setUp([]);
    bots.add('a1', { channel_binding: mobileBinding });
    bots.add('desk-agent');
    bots.add('stopped', { channel_binding: mobileBinding, status: 'stopped' });
    await ask(phone, 'turn.create', payload, 'r4');
    expect(sent).toEqual([{ type: 'turn.error', requestId: 'r4', deviceId: 'phone-1', payload: { message } }]);
    expect(adapter.requests).toHaveLength(0);
  });
});

/** A stored chat of `botId` under `scopeKey`, made as the agent processor makes one. */
const agentChat = (botId: string, scopeKey = `local::${botId}`, titleSeed = botId, searchLensEnabled = false) =>
  getOrCreateScopedBotConversation({
    botId,
    scopeKey,
    titleSeed,
    workspacePath: null,
    directoryAccess: [],
    providerId: 'p1',
    model: 'test-model',
    searchLensEnabled,
    dataProtectionEnabled: false,
    dataProtectionToolOutputsEnabled: false,
  });

describe('what a phone may see and do', () => {
  it('lists only phone agents and their chats, while a linked desktop sees all', async () => {
    const { bots, ask, sent } = setUp([]);
    bots.add('a1', { channel_binding: mobileBinding });
    bots.add('desk-agent');
    const deskChat = await agentChat('desk-agent', 'local::desk-agent', 'Desk');

    await ask(phone, 'agent.list', {}, 'q1');
    expect((sent[0]!.payload as { agents: { id: string }[] }).agents.map((agent) => agent.id)).toEqual(['a1']);

    sent.length = 0;
    await ask(phone, 'conversation.get', { conversationId: deskChat.id }, 'q2');
    expect(sent).toEqual([
      expect.objectContaining({
        type: 'error',
        payload: { code: 'conversation_missing', message: 'Conversation not found.' },
      }),
    ]);

    sent.length = 0;
    await ask(desktop, 'conversation.get', { conversationId: deskChat.id }, 'q3');
    expect(sent[0]).toMatchObject({ type: 'conversation.get.result', deviceId: 'desk-1' });
  });

  it.each(['fs.browse', 'file.download.begin', 'client.hello'])('refuses %s to a phone', async (type) => {
    const { ask, sent } = setUp([]);
    await ask(phone, type, {}, 'q4');
    expect(sent).toEqual([
      {
        type: 'error',
        requestId: 'q4',
        deviceId: 'phone-1',
        payload: { code: 'not_authorized', message: "This action isn't available from this device." },
      },
    ]);
  });

  it('refuses a turn or a Zezaro Zavi switch in a chat of another agent or one it cannot see', async () => {
    const { bots, ask, sent, adapter } = setUp([]);
    bots.add('a1', { channel_binding: mobileBinding });
    bots.add('a2', { channel_binding: mobileBinding });
    bots.add('desk-agent');
    const chatOf = (botId: string) => agentChat(botId, `local::${botId}`, botId, true);
    const [otherAgentChat, deskChat] = [await chatOf('a2'), await chatOf('desk-agent')];
    await chatOf('a1');

    await ask(phone, 'turn.create', { botId: 'a1', prompt: 'hi', conversationId: otherAgentChat.id }, 't1');
    await ask(phone, 'turn.create', { botId: 'a1', prompt: 'hi', conversationId: deskChat.id }, 't2');
    await ask(phone, 'conversation.search_lens.set', { conversationId: deskChat.id, botId: 'a1', enabled: false }, 't3');
    expect(sent.map((reply) => reply.payload)).toEqual([
      { message: 'Conversation not found.' },
      { message: 'Conversation not found.' },
      { ok: false, conversationId: deskChat.id, message: 'This chat is not available on your phone.' },
    ]);
    expect(adapter.requests).toHaveLength(0);
    expect((await readConversationFlags(deskChat.id)).searchLensEnabled).toBe(true);
  });

  it('answers a ping with its payload and ignores request types it does not know', async () => {
    const { ask, sent } = setUp([]);
    await ask(phone, 'relay.ping', { n: 1 }, 'p1');
    await ask(phone, 'something.else', {}, 'p2');
    expect(sent).toEqual([{ type: 'relay.pong', requestId: 'p1', deviceId: 'phone-1', payload: { n: 1 } }]);
  });

  it('answers questions that are no longer waiting as inactive', async () => {
    const { ask, sent } = setUp([]);
    await ask(phone, 'clarification.submit', { requestId: 'c1', answers: [] }, 'k1');
    expect(sent).toEqual([
      expect.objectContaining({
        type: 'error',
        payload: { message: 'These questions are no longer active.', code: 'clarification_inactive' },
      }),
    ]);
  });
});

describe('files from a phone', () => {
  const b64 = (text: string) => btoa(text);
  async function sha256(text: string) {
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
    return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
  }

  it.each([
    ['an empty file', { kind: 'text', name: 'a.txt', size: 0 }, 'empty', 'This file is empty.'],
    ['a file over 50 MiB', { kind: 'text', name: 'a.txt', size: 50 * 1024 * 1024 + 1 }, 'too_large', 'This file is too large to attach.'],
    ['an image of another type', { kind: 'image', name: 'a.bmp', mimeType: 'image/bmp', size: 5 }, 'unsupported_type', 'This image type is not supported.'],
    ['an image named as text', { kind: 'image', name: 'a.txt', size: 5 }, 'unsupported_type', 'This image type is not supported.'],
    ['a program', { kind: 'text', name: 'run.sh', mimeType: 'text/x-sh', size: 5 }, 'unsupported_type', 'This file type is not supported.'],
  ])('refuses %s', async (_case, payload, error, message) => {
    const { ask, sent } = setUp([]);
    await ask(phone, 'attachment.upload.begin', { uploadId: 'u1', ...payload }, 'f1');
    expect(sent).toEqual([
      { type: 'attachment.upload.accepted', requestId: 'f1', deviceId: 'phone-1', payload: { ok: false, uploadId: 'u1', error, message } },
    ]);
  });

  it('refuses ten declared bytes that decode to eleven', async () => {
    const { ask, sent } = setUp([]);
    await ask(phone, 'attachment.upload.begin', { uploadId: 'u1', kind: 'text', name: 'notes.txt', size: 10 });
    await ask(phone, 'attachment.upload.chunk', { uploadId: 'u1', seq: 0, data: b64('0123456789a') });
    await ask(phone, 'attachment.upload.complete', { uploadId: 'u1', chunkCount: 1, sha256: await sha256('0123456789a') });
    expect(sent.at(-1)?.payload).toEqual({
      ok: false,
      uploadId: 'u1',
      error: 'checksum_mismatch',
      message: 'The file did not arrive intact. Attach it again.',
    });
  });

  it('stores a whole file for the turn of the same phone, once', async () => {
    const { bots, ask, sent } = setUp([[text('Read it.'), done()]]);
    bots.add('a1', { channel_binding: mobileBinding });
    await ask(phone, 'attachment.upload.begin', { uploadId: 'u1', kind: 'text', name: 'notes.md', mimeType: 'text/markdown', size: 11 });
    await ask(phone, 'attachment.upload.chunk', { uploadId: 'u1', seq: 1, data: b64('world') });
    await ask(phone, 'attachment.upload.chunk', { uploadId: 'u1', seq: 0, data: b64('hello ') });
    await ask(phone, 'attachment.upload.complete', { uploadId: 'u1', chunkCount: 2, sha256: await sha256('hello world') });
    const result = sent.at(-1)!.payload as Record<string, unknown>;
    expect(result).toMatchObject({ ok: true, uploadId: 'u1', turnAttachment: { uploadId: 'u1', id: 'att-notes.md' } });

    sent.length = 0;
    const refs = [{ uploadId: 'u1', id: 'att-notes.md' }];
    await ask(otherPhone, 'turn.create', { botId: 'a1', prompt: 'read', attachments: refs }, 't0');
    expect(sent).toEqual([
      expect.objectContaining({ payload: { message: 'One attachment is no longer available. Attach it again.' } }),
    ]);
    await ask(phone, 'turn.create', { botId: 'a1', prompt: 'read', attachments: refs }, 't1');
    expect(sent.some((reply) => reply.requestId === 't1' && reply.type === 'turn.complete')).toBe(true);
    const question = sent.find((reply) => reply.requestId === 't1' && reply.type === 'turn.user_message');
    expect(question?.payload).toMatchObject({ attachments: [{ id: 'att-notes.md', filename: 'notes.md' }] });

    sent.length = 0;
    await ask(phone, 'turn.create', { botId: 'a1', prompt: 'again', attachments: refs }, 't2');
    expect(sent).toEqual([
      expect.objectContaining({ payload: { message: 'One attachment is no longer available. Attach it again.' } }),
    ]);
  });
});

describe('new chats and folders from a phone', () => {
  it('makes a chat of a phone agent in its scope, and refuses other agents and missing folders', async () => {
    const { bots, ask, sent } = setUp([]);
    bots.add('a1', { channel_binding: mobileBinding });
    bots.add('desk-agent');
    await ask(phone, 'conversation.create', { botId: 'desk-agent' }, 'n1');
    await ask(phone, 'conversation.create', { botId: 'a1', folderId: 'gone' }, 'n2');
    expect(sent.map((reply) => reply.payload)).toEqual([
      { code: 'agent_missing', message: 'Choose an available agent before creating a chat.' },
      { code: 'folder_missing', message: 'Folder not found.' },
    ]);

    sent.length = 0;
    await ask(phone, 'folder.create', { name: 'Trips' }, 'n3');
    const folder = (sent[0]!.payload as { folder: { id: string; name: string } }).folder;
    expect(folder).toMatchObject({ name: 'Trips', conversationCount: 0 });
    await ask(phone, 'conversation.create', { botId: 'a1', folderId: folder.id }, 'n4');
    const created = (sent[1]!.payload as { conversation: { id: string; botId: string; folderId: string } }).conversation;
    expect(created).toMatchObject({ botId: 'a1', folderId: folder.id });
    const stored = await getConversation(created.id);
    expect(stored?.sessionScopeKey).toBe('remote::phone-1::a1');

    sent.length = 0;
    await ask(otherPhone, 'conversation.delete', { conversationId: created.id }, 'n5');
    await ask(phone, 'conversation.delete', {}, 'n6');
    await ask(phone, 'conversation.delete', { conversationId: created.id }, 'n7');
    expect(sent.map((reply) => reply.payload)).toEqual([
      { ok: true, conversationId: created.id, message: 'Chat deleted.' },
      { ok: false, conversationId: '', message: 'Choose a chat to delete.' },
      { ok: false, conversationId: created.id, message: 'This chat is not available on your phone.' },
    ]);
  });
});

describe('Playbooks from a phone', () => {
  it('lists the personal and the agent workspace Playbooks and runs one with its inputs in a fresh chat', async () => {
    const { bots, ask, sent, adapter } = setUp([[text('Deployed.'), done()]]);
    bots.add('a1', { channel_binding: mobileBinding });
    bots.add('desk-agent');
    bots.add('stopped', { channel_binding: mobileBinding, status: 'stopped' });
    const personal = await upsertPlaybook({
      name: 'Deploy',
      description: 'Ship it',
      scopeType: 'personal',
      workspacePath: null,
      manifest: { inputs: [{ key: 'target', label: 'Target', required: true }] },
    });
    await upsertPlaybook({ name: 'Agent chores', description: '', scopeType: 'workspace', workspacePath: '/home/u/agents/a1', manifest: {} });
    await upsertPlaybook({ name: 'Elsewhere', description: '', scopeType: 'workspace', workspacePath: '/other', manifest: {} });

    await ask(phone, 'playbook.list', {}, 'l1');
    const listed = (sent[0]!.payload as { playbooks: { name: string; inputs: { key: string }[] }[] }).playbooks;
    expect(listed.map((playbook) => playbook.name).sort()).toEqual(['Agent chores', 'Deploy']);
    expect(listed.find((playbook) => playbook.name === 'Deploy')?.inputs).toEqual([
      expect.objectContaining({ key: 'target', label: 'Target', required: true }),
    ]);

    sent.length = 0;
    await ask(phone, 'playbook.run', { botId: 'a1', playbookId: personal.id, inputValues: { target: 7 } }, 'l2');
    await ask(phone, 'playbook.run', { botId: 'a1', playbookId: 'nope', inputValues: {} }, 'l3');
    for (const botId of ['desk-agent', 'stopped']) {
      await ask(phone, 'playbook.run', { botId, playbookId: personal.id, inputValues: { target: 'prod' } }, 'l3');
    }
    expect(sent.map((reply) => reply.payload)).toEqual([
      { message: 'Fill in the required Playbook inputs.' },
      { message: 'This Playbook is not available on your phone.' },
      { message: 'This agent is not available on your phone.' },
      { message: 'This agent is not available on your phone.' },
    ]);
    expect(adapter.requests).toHaveLength(0);

    sent.length = 0;
    await ask(phone, 'playbook.run', { botId: 'a1', playbookId: personal.id, inputValues: { target: 'prod' } }, 'l4');
    expect(sent.find((reply) => reply.type === 'turn.complete')?.payload).toMatchObject({ content: 'Deployed.' });
    expect(JSON.stringify(adapter.requests[0]!.messages)).toContain('Execute the private Playbook \\"Deploy\\"');
    expect((await getPlaybook(personal.id))?.last_run_at).not.toBeNull();
  });

  /** A phone runs a Playbook with Data Protection, with a memory pack, in an agent without it. */
  async function runProtectedPlaybook(service: DataProtection) {
    const { bots, ask, adapter, sent } = setUp([[text('Written.'), done()]], undefined, { protection: service });
    bots.add('a1', { channel_binding: mobileBinding });
    const playbook = await upsertPlaybook({
      name: 'Follow up',
      description: '',
      scopeType: 'personal',
      workspacePath: null,
      manifest: { inputs: [{ key: 'contact', label: 'Contact', required: true }] },
      dataProtectionEnabled: true,
    });
    // A stored pack (the chat tables have no search index to write a new one to), mounted on the Playbook.
    const db = await getAppDb();
    await db.execute(
      `INSERT INTO memory_packs (id, title, current_revision_id, archived) VALUES ('ops', 'Follow-ups', 'rev-ops', 0)`,
    );
    await db.execute('INSERT INTO memory_pack_revisions (id, pack_id, revision_number, state_json) VALUES ($1, $2, 1, $3)', [
      'rev-ops',
      'ops',
      JSON.stringify({ durable_summary: 'Follow-ups go out on Fridays.' }),
    ]);
    await attachPackToOwner('playbook', playbook.id, 'ops');
    await ask(phone, 'playbook.run', { botId: 'a1', playbookId: playbook.id, inputValues: { contact: CANARY } }, 'p1');
    return { requests: adapter.requests, sent };
  }

  it('sends the inputs of a protected Playbook run in an agent without Data Protection redacted, with its memory', async () => {
    const { requests } = await runProtectedPlaybook(protection);
    // The run, then its chat's title.
    expect(requests).toHaveLength(2);
    expect(leaks(requests)).toEqual([]);
    expect(JSON.stringify(requests[0]!.messages)).toContain(
      '- contact: [redacted: private person] <[redacted: private email]>, [redacted: private phone]',
    );
    expect(requests[0]!.systemPrompt).toContain('Follow-ups go out on Fridays.');
  });

  it('sends nothing of the inputs of a protected Playbook run that cannot be checked', async () => {
    const { requests, sent } = await runProtectedPlaybook(blind);
    expect(requests).toEqual([]);
    expect(sent.at(-1)).toMatchObject({
      type: 'turn.user_message',
      payload: { dataProtection: { state: 'unavailable', spanCount: 0, categories: [] } },
    });
  });
});

describe('scheduled work from a phone', () => {
  const job = (id: string, patch: Partial<ScheduledJob>): ScheduledJob => ({
    id,
    label: id,
    job_kind: 'prompt',
    resource_kind: null,
    resource_id: null,
    trigger: { kind: 'manual' },
    payload: { taskType: 'prompt', workspacePath: null } as never,
    policy: {},
    state: {},
    enabled: true,
    last_run_at: null,
    next_run_at: null,
    last_error: null,
    created_at: '2026-12-01T00:00:00.000Z',
    updated_at: '2026-12-01T00:00:00.000Z',
    ...patch,
  });

  it('shows the tasks of its agents, most urgent first, and pauses, resumes and runs only those', async () => {
    const { bots, ask, sent, jobs, dispatches, actions } = setUp([]);
    bots.add('a1', { channel_binding: mobileBinding });
    jobs.push(
      job('later', { next_run_at: '2026-12-30T09:00:00.000Z' }),
      job('sooner', { next_run_at: '2026-12-29T09:00:00.000Z' }),
      job('paused', { enabled: false }),
      job('broken', { last_error: 'Model offline' }),
      job('agent-folder', { payload: { taskType: 'reminder', workspacePath: '/home/u/agents/a1' } as never }),
      job('elsewhere', { payload: { taskType: 'prompt', workspacePath: '/secret/project' } as never }),
    );
    dispatches.push({ id: 'd1', job_id: 'elsewhere', label: 'elsewhere', status: 'completed', scheduled_for: 'x' } as ScheduledJobDispatch);

    await ask(phone, 'scheduled_work.get', {}, 's1');
    const snapshot = (sent[0]!.payload as { snapshot: { jobs: { id: string; taskType: string }[]; recentDispatches: unknown[] } }).snapshot;
    expect(snapshot.jobs.map((each) => each.id)).toEqual(['broken', 'sooner', 'later', 'paused', 'agent-folder']);
    expect(snapshot.jobs.find((each) => each.id === 'agent-folder')?.taskType).toBe('reminder');
    expect(snapshot.recentDispatches).toEqual([]);

    sent.length = 0;
    await ask(phone, 'scheduled_work.set_enabled', { jobId: 'elsewhere', enabled: false }, 's2');
    await ask(phone, 'scheduled_work.set_enabled', { jobId: 'paused', enabled: true }, 's3');
    await ask(phone, 'scheduled_work.run_now', { jobId: 'sooner' }, 's4');
    expect(sent.map((reply) => [reply.type, (reply.payload as { ok: boolean; message: string }).ok, (reply.payload as { message: string }).message])).toEqual([
      ['scheduled_work.action.result', false, 'This scheduled task is not available on your phone.'],
      ['scheduled_work.action.result', true, 'Scheduled task resumed.'],
      ['scheduled_work.action.result', true, 'Scheduled task queued.'],
    ]);
    expect(actions).toEqual(['resume paused', 'run sooner']);
  });

  it('shows no tasks to a phone that sees no agent', async () => {
    const { ask, sent, jobs } = setUp([]);
    jobs.push(job('any', {}));
    await ask(phone, 'scheduled_work.get', {}, 's5');
    expect((sent[0]!.payload as { snapshot: { jobs: unknown[] } }).snapshot.jobs).toEqual([]);
  });
});

describe('desktop updates approved from a phone', () => {
  const ready = { version: '0.13.0', currentVersion: '0.12.1', date: '2026-12-20', body: '' };
  type Snapshot = { message: string; approval: { token: string; updateId: string; version: string } | null };
  const snapshotOf = (reply: RemoteReply | undefined) => (reply!.payload as { snapshot: Snapshot }).snapshot;

  it('offers an approval that installs once; a second use of its token is refused', async () => {
    const { ask, sent, update } = setUp([]);
    update.view = { ...update.view, update: ready };
    await ask(phone, 'app_update.get', {}, 'u1');
    const { message, approval } = snapshotOf(sent[0]);
    expect(message).toBe('Update 0.13.0 is ready.');
    expect(approval).toMatchObject({ updateId: '0.13.0|0.12.1|2026-12-20', version: '0.13.0' });
    expect(approval!.token).toMatch(/^[A-Za-z0-9_-]{32}$/);

    const apply = { token: approval!.token, updateId: approval!.updateId, version: '0.13.0' };
    await ask(phone, 'app_update.apply', apply, 'u2');
    await ask(phone, 'app_update.apply', apply, 'u3');
    expect(sent.slice(1).map((reply) => [(reply.payload as { ok: boolean }).ok, (reply.payload as { message: string }).message])).toEqual([
      [true, 'Applying update on desktop.'],
      [false, 'Refresh update status and try again.'],
    ]);
    expect(update.installs).toBe(1);
  });

  it.each([
    ['a phone that is not active', { device: otherPhone }, 'Pair this phone again before applying updates.'],
    ['approvals switched off', { settings: { remoteApproval: false, autoCheck: true } }, 'Turn on remote update approvals on desktop to update remotely.'],
    ['no update', { view: { updateAvailable: false, update: null } }, 'No desktop update is ready right now.'],
    ['an install under way', { view: { status: 'installing' } }, 'The desktop is already applying this update.'],
    ['another version', { payload: { version: '9.9.9' } }, 'Refresh update status and try again.'],
    ['an expired approval', { later: 300_001 }, 'Refresh update status and try again.'],
    ['a token it was not given', { payload: { token: 'A'.repeat(32) } }, 'Refresh update status and try again.'],
    ['another update id', { payload: { updateId: '0.13.0|0.12.1|2026-12-21' } }, 'Refresh update status and try again.'],
    ['no token', { payload: { token: null } }, 'Refresh update status and try again.'],
    ['the update changed since', { view: { update: { ...ready, date: '2026-12-22' } } }, 'Refresh update status and try again.'],
  ] as const)('refuses with %s', async (_case, change, message) => {
    const { ask, sent, update } = setUp([]);
    update.view = { ...update.view, update: ready };
    await ask(phone, 'app_update.get', {}, 'u1');
    const { approval } = snapshotOf(sent[0]);
    const patch = change as { device?: RemoteClient; settings?: typeof update.settings; view?: Partial<UpdateView>; payload?: object; later?: number };
    if (patch.settings) update.settings = patch.settings;
    if (patch.view) update.view = { ...update.view, ...patch.view };
    if (patch.later) update.clock.now += patch.later;
    const payload = { token: approval!.token, updateId: approval!.updateId, version: '0.13.0', ...patch.payload };
    await ask(patch.device ?? phone, 'app_update.apply', payload, 'u2');
    expect(sent[1]!.payload).toMatchObject({ ok: false, message });
    expect(update.installs).toBe(0);
  });
});

describe('side chat from a phone', () => {
  it('answers beside a visible chat of a running agent, and refuses the others', async () => {
    const { bots, ask, sent } = setUp([[text('Side'), text(' answer'), done()]]);
    bots.add('a1', { channel_binding: mobileBinding });
    bots.add('desk-agent');
    const chat = (botId: string) => agentChat(botId);
    const mine = await chat('a1');
    const desk = await chat('desk-agent');

    await ask(phone, 'side_chat.create', { question: 'why?' }, 'sc1');
    await ask(phone, 'side_chat.create', { conversationId: mine.id, question: ' ' }, 'sc2');
    await ask(phone, 'side_chat.create', { conversationId: desk.id, question: 'why?' }, 'sc3');
    expect(sent.map((reply) => reply.payload)).toEqual([
      { message: 'Open a chat before using Side Chat.' },
      { message: 'Ask a question to start Side Chat.' },
      { message: 'This chat is not available from Vesk Tarn Go.' },
    ]);

    sent.length = 0;
    await ask(phone, 'side_chat.create', { conversationId: mine.id, question: 'why?' }, 'sc4');
    expect(sent.map((reply) => reply.type)).toEqual([
      'side_chat.status',
      'side_chat.text_delta',
      'side_chat.text_delta',
      'side_chat.complete',
    ]);
    expect(sent.at(-1)!.payload).toEqual({ content: 'Side answer', reasoning: '' });
  });
});

describe('Davir from a phone', () => {
  it('reads the briefing for a known range only and refuses an action without card or kind', async () => {
    const { ask, sent, pulseCalls } = setUp([]);
    await ask(phone, 'pulse.get', { range: 'week', forceRefresh: true }, 'd1');
    await ask(phone, 'pulse.get', { range: 'forever' }, 'd2');
    await ask(phone, 'pulse.action', { cardId: 'c1', action: 'explode' }, 'd3');
    await ask(phone, 'pulse.action', { cardId: 'c1', action: 'snoozed', snoozedUntil: '2026-12-30T00:00:00.000Z' }, 'd4');
    expect(pulseCalls).toEqual([
      { range: 'week', forceRefresh: true },
      { range: 'since_last_check', forceRefresh: false },
      { cardId: 'c1', action: 'snoozed', snoozeUntil: '2026-12-30T00:00:00.000Z' },
    ]);
    expect(sent.map((reply) => reply.type)).toEqual(['pulse.snapshot', 'pulse.snapshot', 'error', 'pulse.action.result']);
    expect(sent[2]!.payload).toEqual({ code: 'pulse_action_invalid', message: 'Davir action could not be applied.' });
  });
});

describe('a chat read on a phone', () => {
  it('shows the protection of questions, cuts long answers and keeps the newest within 32 KiB', async () => {
    const { bots, ask, sent } = setUp([]);
    bots.add('a1', { channel_binding: mobileBinding });
    const chat = await agentChat('a1', 'remote::phone-1::a1');
    for (let index = 0; index < 6; index++) {
      await createMessageAtNextSequence({ id: `old-${index}`, conversationId: chat.id, role: 'assistant', content: 'x'.repeat(7_000) });
    }
    await createMessageAtNextSequence({
      id: 'q',
      conversationId: chat.id,
      role: 'user',
      content: 'My name is [NAME_1]',
      metadata: { dataProtection: { applied: true, changed: true, spanCount: 1, categories: ['person'] } },
    });
    await createMessageAtNextSequence({ id: 'a', conversationId: chat.id, role: 'assistant', content: 'y'.repeat(12_001) });

    await ask(phone, 'conversation.get', { conversationId: chat.id }, 'g1');
    const { messages } = sent[0]!.payload as { messages: { id: string; content: string; dataProtection?: unknown }[] };
    expect(messages.at(-1)!.content).toBe(`${'y'.repeat(12_000)}\n\n${SHORTENED_NOTICE}`);
    expect(messages.find((message) => message.id === 'q')?.dataProtection).toEqual({
      state: 'protected',
      spanCount: 1,
      categories: ['person'],
    });
    expect(messages[0]!.id).not.toBe('old-0');
    expect(new TextEncoder().encode(JSON.stringify(messages)).length).toBeLessThanOrEqual(32_768);
  });
});

describe('the status of an agent on a phone', () => {
  it('reads the agent, its phone chat and the session, and switches Zezaro Zavi of a visible chat', async () => {
    const { bots, ask, sent } = setUp([[text('Hi.'), done()], [text('Title'), done()]]);
    await ask(phone, 'status.query', {}, 'st0');
    expect(sent[0]!.payload).toEqual({ snapshot: null, error: 'No remote agent available.' });

    bots.add('a1', { channel_binding: mobileBinding, queue_length: 0 });
    await ask(phone, 'turn.create', { botId: 'a1', prompt: 'hello' }, 'st1');
    const conversationId = (sent.find((reply) => reply.type === 'turn.complete')!.payload as { conversationId: string })
      .conversationId;

    sent.length = 0;
    await ask(phone, 'status.query', {}, 'st2');
    await ask(otherPhone, 'status.query', {}, 'st3');
    await ask(phone, 'status.query', { botId: 'a1', conversationId: 'nope' }, 'st4');
    const [mine, other, none] = sent.map((reply) => (reply.payload as { snapshot: Record<string, unknown> }).snapshot);
    expect(mine).toMatchObject({
      agentId: 'a1',
      conversationId,
      providerName: 'Test provider',
      model: 'test-model',
      sessionStatus: 'active',
      turnCount: 1,
      cavemanTalkEnabled: true,
      queueLength: 0,
    });
    expect(other).toMatchObject({ agentId: 'a1', conversationId: null, sessionStatus: null });
    expect(none).toMatchObject({ agentId: 'a1', conversationId: null });

    sent.length = 0;
    await ask(phone, 'conversation.search_lens.set', { conversationId, enabled: false }, 'st5');
    await ask(phone, 'conversation.search_lens.set', { enabled: true }, 'st6');
    expect(sent[0]!.payload).toMatchObject({
      ok: true,
      message: 'Zezaro Zavi is off for this chat.',
      enabled: false,
      snapshot: { searchLensEnabled: false },
    });
    expect(sent[1]!.payload).toEqual({ ok: false, conversationId: '', message: 'Open a chat before changing Zezaro Zavi.' });
    expect((await readConversationFlags(conversationId)).searchLensEnabled).toBe(false);
  });
});
