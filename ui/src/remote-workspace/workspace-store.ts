// The view of one remote computer: its agents, folders and chats, the open chat with its running
// turn and approval, browsing its shared folders and sending files to and from it. Everything
// travels over the computer's channel.
import { create } from 'zustand';
import { createId } from '../data/ids';
import { errorMessage } from '../lib/backend';
import { isJsonRecord } from '../lib/json-record';
import type { RemoteEnvelope } from '../remote-envelopes/relay-commands';
import type { RemoteChannel } from '../remote-computers';
import { answerPayload, downloadFile, uploadFile } from './file-transfers';
import {
  readAgents,
  readConversation,
  readConversations,
  readEntries,
  readFolders,
  readMessages,
  type HostEntry,
  type RemoteAgent,
  type RemoteApprovalDescriptor,
  type RemoteConversation,
  type RemoteFolder,
  type RemoteMessage,
} from './workspace-types';

/** Whether the computer may be used now, as the sources store knows it. */
export type SourceAccess = 'connected' | 'offline' | 'revoked' | 'unlinked';

const ACCESS_MESSAGES: Record<Exclude<SourceAccess, 'connected'>, string> = {
  revoked: 'Access to this computer was revoked.',
  unlinked: 'Link this computer before using it.',
  offline: 'This computer is offline. Live actions will resume when it reconnects.',
};
export const DECLINED_FOLDER_MESSAGE = 'The host computer declined access to this folder.';
const GRANT_TIMEOUT_MS = 120_000;

export interface ActiveTurn {
  requestId: string;
  status: string;
  activity: string | null;
  streamText: string;
  error: string | null;
}

export interface RemoteUpload {
  uploadId: string;
  name: string;
  status: 'sending' | 'done' | 'failed';
  hostPath: string | null;
  message: string | null;
}

export type ApprovalDecision = 'allow' | 'allow_session' | 'deny';

/** A folder of the host as the browser shows it; `path` null for the list of granted roots. */
export type HostFolder =
  | { ok: true; path: string | null; parentPath: string | null; entries: HostEntry[] }
  | { ok: false; path: string | null; error: string; message: string };

export interface RemoteWorkspaceState {
  sourceId: string;
  isStale: boolean;
  loadError: string | null;
  agents: RemoteAgent[];
  folders: RemoteFolder[];
  conversations: RemoteConversation[];
  selectedFolderId: string | null;
  selectedAgentId: string | null;
  activeConversationId: string | null;
  messages: RemoteMessage[];
  activeTurn: ActiveTurn | null;
  turnError: string | null;
  pendingApproval: { requestId: string; descriptor: RemoteApprovalDescriptor } | null;
  uploads: RemoteUpload[];
  attachToSource(): Promise<void>;
  detach(): void;
  markStale(): void;
  startNewChat(): void;
  selectFolder(id: string | null): void;
  selectAgent(id: string): void;
  refreshConversations(): Promise<void>;
  openConversation(id: string): Promise<void>;
  /** Whether the host took the turn; a refused turn leaves the finished uploads for the next one. */
  sendTurn(input: { agentId: string; prompt: string }): Promise<boolean>;
  cancelTurn(): Promise<void>;
  resolveApproval(decision: ApprovalDecision): Promise<void>;
  browseHostFolder(path: string | null): Promise<HostFolder>;
  requestFolderAccess(path: string): Promise<HostFolder>;
  sendFileToHost(file: { name: string; bytes: Uint8Array }): Promise<void>;
  downloadFileFromHost(hostPath: string): Promise<{ name: string; bytes: Uint8Array }>;
}

export interface RemoteWorkspaceDeps {
  channel: RemoteChannel;
  sourceId: string;
  access(): SourceAccess;
}

const EMPTY_VIEW = {
  isStale: false,
  loadError: null,
  agents: [],
  folders: [],
  conversations: [],
  selectedFolderId: null,
  selectedAgentId: null,
  activeConversationId: null,
  messages: [],
  activeTurn: null,
  turnError: null,
  pendingApproval: null,
  uploads: [],
} satisfies Partial<RemoteWorkspaceState>;

const payloadOf = (envelope: RemoteEnvelope): Record<string, unknown> =>
  isJsonRecord(envelope.payload) ? envelope.payload : {};

export function createRemoteWorkspaceStore({ channel, sourceId, access }: RemoteWorkspaceDeps) {
  let unsubscribe: (() => void) | null = null;
  /** The prompt of the running turn, shown as its user message once the host stored it. */
  let turnPrompt = '';
  /** Turn updates that arrived before the host's first answer named the turn. */
  let early: RemoteEnvelope[] | null = null;

  const requireLive = () => {
    const state = access();
    if (state !== 'connected') throw new Error(ACCESS_MESSAGES[state]);
  };

  return create<RemoteWorkspaceState>()((set, get) => {
    const onTurnUpdate = (envelope: RemoteEnvelope) => {
      const turn = get().activeTurn;
      const payload = payloadOf(envelope);
      if (envelope.type === 'permission.request') {
        if (!turn || typeof payload.requestId !== 'string') return;
        const descriptor = (isJsonRecord(payload.descriptor) ? payload.descriptor : {}) as RemoteApprovalDescriptor;
        set({ pendingApproval: { requestId: payload.requestId, descriptor } });
        return;
      }
      if (!turn || envelope.requestId !== turn.requestId) return;
      switch (envelope.type) {
        case 'turn.status':
          set({
            activeTurn: {
              ...turn,
              status: typeof payload.status === 'string' ? payload.status : turn.status,
              activity: typeof payload.activity === 'string' ? payload.activity : turn.activity,
            },
          });
          return;
        case 'turn.text_delta':
          set({ activeTurn: { ...turn, streamText: turn.streamText + String(payload.delta ?? '') } });
          return;
        case 'turn.user_message': {
          const id = typeof payload.userMessageId === 'string' ? payload.userMessageId : createId();
          set({ messages: [...get().messages, { id, role: 'user', content: turnPrompt }] });
          return;
        }
        case 'turn.complete': {
          const id = typeof payload.assistantMessageId === 'string' ? payload.assistantMessageId : createId();
          const content = typeof payload.content === 'string' ? payload.content : turn.streamText;
          set({
            messages: [...get().messages, { id, role: 'assistant', content }],
            activeTurn: null,
            pendingApproval: null,
          });
          void get().refreshConversations().catch(() => undefined);
          return;
        }
        case 'turn.error':
          set({
            activeTurn: { ...turn, status: 'error', error: String(payload.message ?? 'The turn failed.') },
            pendingApproval: null,
          });
      }
    };
    const onEnvelope = (envelope: RemoteEnvelope) => {
      if (early && (envelope.type.startsWith('turn.') || envelope.type === 'permission.request')) early.push(envelope);
      else onTurnUpdate(envelope);
    };

    return {
      sourceId,
      ...EMPTY_VIEW,

      async attachToSource() {
        unsubscribe ??= channel.subscribe(onEnvelope);
        try {
          requireLive();
          const snapshot = answerPayload(
            await channel.request('workspace.get', {}, ['workspace.snapshot']),
            'This computer could not be reached.',
          );
          const agents = readAgents(snapshot.agents);
          const selected = get().selectedAgentId;
          set({
            isStale: false,
            loadError: null,
            agents,
            folders: readFolders(snapshot.folders),
            conversations: readConversations(snapshot.conversations),
            selectedAgentId: agents.some((agent) => agent.id === selected) ? selected : (agents[0]?.id ?? null),
          });
        } catch (error) {
          set({ loadError: errorMessage(error).trim() || 'This computer could not be reached.' });
        }
      },

      detach() {
        unsubscribe?.();
        unsubscribe = null;
        set({ ...EMPTY_VIEW });
      },

      markStale: () => set({ isStale: true }),

      startNewChat: () =>
        set({ activeConversationId: null, messages: [], activeTurn: null, turnError: null, pendingApproval: null }),

      selectFolder: (id) => set({ selectedFolderId: id }),

      selectAgent: (id) => set({ selectedAgentId: id }),

      async refreshConversations() {
        requireLive();
        const answer = await channel.request('conversation.list', {}, ['conversation.list.result']);
        set({ conversations: readConversations(answerPayload(answer, 'This computer could not be reached.').conversations) });
      },

      async openConversation(id) {
        try {
          requireLive();
          const answer = answerPayload(
            await channel.request('conversation.get', { conversationId: id }, ['conversation.get.result']),
            'This chat could not be opened.',
          );
          const conversation = isJsonRecord(answer.conversation) ? readConversation(answer.conversation) : null;
          set({
            activeConversationId: id,
            messages: readMessages(answer.messages),
            activeTurn: null,
            turnError: null,
            pendingApproval: null,
            loadError: null,
            ...(conversation?.botId ? { selectedAgentId: conversation.botId } : {}),
          });
        } catch (error) {
          set({ loadError: errorMessage(error).trim() || 'This chat could not be opened.' });
        }
      },

      async sendTurn({ agentId, prompt }) {
        set({ turnError: null });
        try {
          requireLive();
          let conversationId = get().activeConversationId;
          if (!conversationId) {
            const created = answerPayload(
              await channel.request('conversation.create', { botId: agentId, folderId: get().selectedFolderId }, [
                'conversation.create.result',
              ]),
              'The chat could not be created.',
            );
            const conversation = isJsonRecord(created.conversation) ? readConversation(created.conversation) : null;
            if (!conversation?.id) throw new Error('The chat could not be created.');
            conversationId = conversation.id;
            set({ activeConversationId: conversation.id, conversations: [conversation, ...get().conversations] });
          }
          const finished = get().uploads.filter((upload) => upload.status === 'done' && upload.hostPath);
          const files = finished.map((upload) => ({ name: upload.name, hostPath: upload.hostPath }));
          turnPrompt = prompt;
          early = [];
          let answer: RemoteEnvelope;
          try {
            answer = await channel.request(
              'turn.create',
              { botId: agentId, prompt, conversationId, clientTurnId: createId(), files },
              ['turn.status', 'turn.error'],
            );
          } catch (error) {
            early = null;
            throw error;
          }
          const waiting = early;
          early = null;
          if (answer.type !== 'turn.status') {
            set({ turnError: String(payloadOf(answer).message ?? 'The turn could not be started.') });
            return false;
          }
          const sent = new Set(finished.map((upload) => upload.uploadId));
          set({
            uploads: get().uploads.filter((upload) => !sent.has(upload.uploadId)),
            activeTurn: { requestId: answer.requestId ?? '', status: 'queued', activity: null, streamText: '', error: null },
          });
          for (const envelope of waiting) onTurnUpdate(envelope);
          return true;
        } catch (error) {
          set({ turnError: errorMessage(error) });
          return false;
        }
      },

      async cancelTurn() {
        const turn = get().activeTurn;
        if (!turn) return;
        requireLive();
        await channel.send('turn.cancel', { requestId: turn.requestId });
      },

      async resolveApproval(decision) {
        const approval = get().pendingApproval;
        if (!approval) return;
        requireLive();
        await channel.send('permission.resolve', { requestId: approval.requestId, decision });
        set({ pendingApproval: null });
      },

      async browseHostFolder(path) {
        try {
          requireLive();
          if (path === null) {
            const roots = answerPayload(await channel.request('fs.roots', {}, ['fs.roots.result']), 'The folder could not be opened.');
            return { ok: true, path: null, parentPath: null, entries: readEntries(roots.roots) };
          }
          const answer = await channel.request('fs.browse', { path }, ['fs.browse.result']);
          const payload = payloadOf(answer);
          if (answer.type === 'error' || payload.ok !== true) {
            const message = typeof payload.message === 'string' && payload.message ? payload.message : 'The folder could not be opened.';
            return { ok: false, path, error: String(payload.error ?? payload.code ?? 'host_error'), message };
          }
          return {
            ok: true,
            path: typeof payload.path === 'string' ? payload.path : path,
            parentPath: typeof payload.parentPath === 'string' ? payload.parentPath : null,
            entries: readEntries(payload.entries),
          };
        } catch (error) {
          return { ok: false, path, error: 'host_error', message: errorMessage(error).trim() || 'The folder could not be opened.' };
        }
      },

      async requestFolderAccess(path) {
        try {
          requireLive();
          const answer = await channel.request('fs.grant.request', { path }, ['fs.grant.result'], GRANT_TIMEOUT_MS);
          const granted = answerPayload(answer, DECLINED_FOLDER_MESSAGE);
          const root = isJsonRecord(granted.root) && typeof granted.root.path === 'string' ? granted.root.path : path;
          return get().browseHostFolder(root);
        } catch (error) {
          return { ok: false, path, error: 'denied', message: errorMessage(error).trim() || DECLINED_FOLDER_MESSAGE };
        }
      },

      async sendFileToHost({ name, bytes }) {
        const uploadId = createId();
        const update = (change: Partial<RemoteUpload>) =>
          set({ uploads: get().uploads.map((upload) => (upload.uploadId === uploadId ? { ...upload, ...change } : upload)) });
        set({ uploads: [...get().uploads, { uploadId, name, status: 'sending', hostPath: null, message: null }] });
        try {
          requireLive();
          update({ status: 'done', hostPath: await uploadFile(channel, uploadId, name, bytes) });
        } catch (error) {
          update({ status: 'failed', message: errorMessage(error).trim() || 'Upload failed.' });
        }
      },

      async downloadFileFromHost(hostPath) {
        requireLive();
        return downloadFile(channel, hostPath);
      },
    };
  });
}

export type RemoteWorkspaceStore = ReturnType<typeof createRemoteWorkspaceStore>;
