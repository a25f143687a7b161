// The remote workspace view over a channel to a real host: the secure session of a linked
// desktop, the host's request handler with the real agent processor and session turn (scripted
// models) and, for files, a real folder of this machine.
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { createChatFolder } from '../../src/data/chat-folders';
import { sha256Hex } from '../../src/extensions/catalog/catalog-client';
import { encodeBase64 } from '../../src/lib/base64';
import { makeEnvelope } from '../../src/remote-envelopes/envelope';
import type { RemoteEnvelope } from '../../src/remote-envelopes/relay-commands';
import { handleRemoteRequest } from '../../src/remote/request-handler';
import type { RemoteChannel } from '../../src/remote-computers/remote-channel';
import { downloadFile } from '../../src/remote-workspace/file-transfers';
import { createRemoteWorkspaceStore, type SourceAccess } from '../../src/remote-workspace/workspace-store';
import { SessionTaskLists, useSessionTaskStore } from '../../src/tools/tasks/task-store';
import { todoWriteTool } from '../../src/tools/tasks/todo-write';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { hostOnDisk, removeHostFolders } from '../support/host-on-disk';
import { linkToHost, until } from '../support/linked-desktop';
import { setUp } from '../support/remote-requests';
import { done, text, toolCall, type ScriptedResponse } from '../support/scripted-adapter';

afterEach(() => removeHostFolders());

/** A workspace view of a host whose agents answer with `script`. */
async function workspaceOnHost(script: ScriptedResponse[], tools?: ToolRegistry) {
  const host = setUp(script, tools);
  host.bots.add('a1', {});
  host.bots.add('a2', {});
  const link = await linkToHost((envelope, client, reply) =>
    handleRemoteRequest({ ...host.deps, reply, turns: { ...host.deps.turns, reply } }, envelope, client),
  );
  const source = { access: 'connected' as SourceAccess };
  const store = createRemoteWorkspaceStore({ channel: link.channel, sourceId: 'laptop', access: () => source.access });
  return { host, link, store, source };
}

describe('the remote workspace', () => {
  it('shows the agents, folders and chats of the computer, the first agent chosen', async () => {
    const { store, host } = await workspaceOnHost([]);
    const folder = await createChatFolder({ name: 'Work', parentId: null });
    await host.ask({ deviceId: 'client-desktop-0000001', fullScope: true }, 'conversation.create', { botId: 'a2', folderId: folder.id });
    await store.getState().attachToSource();
    const state = store.getState();
    expect(state.loadError).toBeNull();
    expect(state.agents.map((agent) => agent.id)).toEqual(['a1', 'a2']);
    expect(state.selectedAgentId).toBe('a1');
    expect(state.folders).toEqual([{ id: folder.id, name: 'Work' }]);
    expect(state.conversations).toEqual([expect.objectContaining({ botId: 'a2', folderId: folder.id })]);
  });

  it('starts a chat in the chosen folder, streams the turn and ends with both messages', async () => {
    const { store } = await workspaceOnHost([[text('Hel'), text('lo'), text(' there'), done()]]);
    const folder = await createChatFolder({ name: 'Work', parentId: null });
    await store.getState().attachToSource();
    store.getState().selectFolder(folder.id);
    const streamed: string[] = [];
    store.subscribe((state) => state.activeTurn && streamed.push(state.activeTurn.streamText));
    await store.getState().sendTurn({ agentId: 'a1', prompt: 'Say hello' });
    expect(store.getState().turnError).toBeNull();
    await until(() => store.getState().messages.length === 2, 'the answer');
    const state = store.getState();
    expect(state.messages.map(({ role, content }) => [role, content])).toEqual([
      ['user', 'Say hello'],
      ['assistant', 'Hello there'],
    ]);
    expect(streamed).toContain('Hello there');
    expect(state.activeTurn).toBeNull();
    await until(() => store.getState().conversations.some((chat) => chat.id === state.activeConversationId));
    expect(store.getState().conversations.find((chat) => chat.id === state.activeConversationId)?.folderId).toBe(folder.id);

    // The chat opens again from the computer's store.
    store.getState().startNewChat();
    await store.getState().openConversation(state.activeConversationId!);
    expect(store.getState().messages.map((message) => message.content)).toEqual(['Say hello', 'Hello there']);
  });

  it('names the files sent before a turn to the agent, once', async () => {
    const { store, host } = await workspaceOnHost([[text('Read it.'), done()], [text('Again.'), done()], [text('Again.'), done()]]);
    const turnAsking = (prompt: string) =>
      host.adapter.requests.find((request) => JSON.stringify(request.messages.at(-1)).includes(prompt));
    await store.getState().attachToSource();
    const upload = { name: 'notes.txt', hostPath: '/home/u/Vesk Remote Uploads/2026-03-04/notes.txt', message: null };
    store.setState({
      uploads: [
        { uploadId: 'u1', status: 'done', ...upload },
        { uploadId: 'u2', status: 'failed', name: 'broken.txt', hostPath: null, message: 'Upload failed.' },
      ],
    });
    await store.getState().sendTurn({ agentId: 'a1', prompt: 'Summarise the notes' });
    await until(() => store.getState().messages.length === 2, 'the answer');
    expect(store.getState().uploads.map((each) => each.uploadId)).toEqual(['u2']);
    expect(JSON.stringify(turnAsking('Summarise the notes')!.messages)).toContain(`- notes.txt: ${upload.hostPath}`);
    await store.getState().sendTurn({ agentId: 'a1', prompt: 'Once more' });
    await until(() => store.getState().messages.length === 4, 'the second answer');
    expect(JSON.stringify(turnAsking('Once more')!.messages.at(-1))).not.toContain('notes.txt:');
  });

  it.each([
    ['the agent was stopped on the host', 'This agent is not available from this computer.'],
    ['the chat is gone from the host', 'Conversation not found.'],
    ['the link dropped', 'The connection closed.'],
  ])('keeps the finished uploads when the turn is refused because %s', async (cause, message) => {
    const { store, host, link } = await workspaceOnHost([[text('Read it.'), done()]]);
    await store.getState().attachToSource();
    await store.getState().sendTurn({ agentId: 'a1', prompt: 'Hello' });
    await until(() => store.getState().messages.length === 2, 'the first answer');
    const uploads = [
      { uploadId: 'u1', status: 'done' as const, name: 'notes.txt', hostPath: '/home/u/Vesk Remote Uploads/notes.txt', message: null },
      { uploadId: 'u2', status: 'sending' as const, name: 'big.bin', hostPath: null, message: null },
    ];
    store.setState({ uploads });
    if (cause === 'the agent was stopped on the host') host.bots.bots.get('a1')!.status = 'stopped';
    if (cause === 'the chat is gone from the host') store.setState({ activeConversationId: 'gone' });
    if (cause === 'the link dropped') link.disconnect();

    const accepted = await store.getState().sendTurn({ agentId: 'a1', prompt: 'Summarise the notes' });
    expect(store.getState().turnError).toBe(message);
    expect(store.getState().uploads).toEqual(uploads);
    expect(store.getState().activeTurn).toBeNull();
    expect(accepted).toBe(false);
  });

  it('shows the approval the turn waits for and sends the decision back', async () => {
    const tools = new ToolRegistry();
    tools.register(todoWriteTool(new SessionTaskLists(useSessionTaskStore)));
    const { store } = await workspaceOnHost(
      [
        [...toolCall('c1', 'todo_write', { todos: [{ content: 'Plan', status: 'pending' }] }), done('tool_use')],
        [text('Planned.'), done()],
      ],
      tools,
    );
    await store.getState().attachToSource();
    await store.getState().sendTurn({ agentId: 'a1', prompt: 'plan it' });
    await until(() => store.getState().pendingApproval !== null, 'the approval');
    expect(store.getState().pendingApproval?.descriptor).toMatchObject({
      title: 'Update the task list',
      description: 'The agent wants to change its plan.',
    });
    await store.getState().resolveApproval('allow');
    expect(store.getState().pendingApproval).toBeNull();
    await until(() => store.getState().messages.some((message) => message.content === 'Planned.'), 'the answer');
  });

  it('keeps the last known data while offline and refuses live actions', async () => {
    const { store, link, source } = await workspaceOnHost([]);
    await store.getState().attachToSource();
    link.disconnect();
    source.access = 'offline';
    store.getState().markStale();
    await store.getState().sendTurn({ agentId: 'a1', prompt: 'still there?' });
    const state = store.getState();
    expect(state.isStale).toBe(true);
    expect(state.agents).toHaveLength(2);
    expect(state.turnError).toBe('This computer is offline. Live actions will resume when it reconnects.');
  });

  it.each([
    ['revoked', 'Access to this computer was revoked.'],
    ['unlinked', 'Link this computer before using it.'],
  ] as const)('shows why a %s computer cannot be used', async (access, message) => {
    const { store, source } = await workspaceOnHost([]);
    source.access = access;
    await store.getState().attachToSource();
    expect(store.getState().loadError).toBe(message);
  });
});

describe('files between the computers', () => {
  it('sends a file, browses the shared folders and fetches the file back intact', async () => {
    const { link, project, home } = await hostOnDisk();
    const store = createRemoteWorkspaceStore({ channel: link.channel, sourceId: 'laptop', access: () => 'connected' });
    const bytes = new Uint8Array(100_000).map((_, index) => (index * 7) % 256);
    await store.getState().sendFileToHost({ name: 'report:v1.bin', bytes });
    const [sent] = store.getState().uploads;
    expect(sent).toMatchObject({ name: 'report:v1.bin', status: 'done' });
    expect(sent!.hostPath).toMatch(/\/Vesk Remote Uploads\/\d{4}-\d{2}-\d{2}\/report_v1\.bin$/);
    expect(sent!.hostPath!.startsWith(home)).toBe(true);
    expect(await store.getState().downloadFileFromHost(sent!.hostPath!)).toEqual({ name: 'report_v1.bin', bytes });

    const roots = await store.getState().browseHostFolder(null);
    expect(roots).toMatchObject({ ok: true, entries: [{ path: project }, { name: 'Vesk Remote Uploads' }] });
    const outside = await store.getState().browseHostFolder(join(home, 'private'));
    expect(outside).toMatchObject({ ok: false, error: 'folder_not_granted' });
    await store.getState().sendFileToHost({ name: 'empty.txt', bytes: new Uint8Array(0) });
    expect(store.getState().uploads[1]).toMatchObject({ name: 'empty.txt', status: 'done' });
  });

  /** A host that answers a download with these chunks and this digest. */
  function faultyHost(chunks: [number, Uint8Array][], digestOf: Uint8Array): RemoteChannel {
    const listeners = new Set<(envelope: RemoteEnvelope) => void>();
    return {
      async request(_type, payload) {
        const { downloadId } = payload as { downloadId: string };
        setTimeout(async () => {
          for (const [seq, data] of chunks) {
            for (const listener of listeners) listener(makeEnvelope('file.download.chunk', { transferId: downloadId, seq, data: encodeBase64(data) }));
          }
          const complete = { ok: true, downloadId, chunkCount: 2, sha256: await sha256Hex(digestOf) };
          for (const listener of listeners) listener(makeEnvelope('file.download.complete', complete));
        });
        return makeEnvelope('file.download.meta', { ok: true, downloadId, name: 'f.bin', size: 4 });
      },
      send: async () => undefined,
      subscribe(listener) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    };
  }

  const first = new Uint8Array([1, 2]);
  const second = new Uint8Array([3, 4]);
  it.each([
    ['a chunk is missing', faultyHost([[0, first]], new Uint8Array([1, 2, 3, 4])), 'File transfer is missing chunk 1.'],
    ['the bytes differ from the digest', faultyHost([[0, first], [1, second]], new Uint8Array([9])), 'The file did not arrive intact.'],
  ])('refuses a download when %s', async (_name, channel, message) => {
    await expect(downloadFile(channel, '/anywhere/f.bin')).rejects.toThrow(message);
  });
});
