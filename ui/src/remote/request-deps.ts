// What the request handler of paired devices reads and does: the services the relay's wiring
// gives it, and one request as its handlers see it.
import type { BotApprovalDecision, ProcessorBot } from '../agents';
import type { ChatFolder } from '../data/chat-folders';
import type { Conversation } from '../data/conversations';
import type { StoredMessage } from '../data/messages';
import type { StoredMessageAttachment } from '../data/message-attachments';
import type { SessionTask } from '../data/session-tasks';
import type { RemoteReply } from '../remote-envelopes/envelope';
import type { PhoneUploads } from './phone-uploads';
import type { Playbook } from '../playbooks';
import type { ScheduledJob, ScheduledJobDispatch } from '../tasks';
import type { UpdateApprovals, UpdateSettings, UpdateView } from './update-approval';
import type { SideReplyRequest, SideReplyResult } from '../agent';
import type { ProviderConfig } from '../models/providers/provider-types';
import type { StatusInput } from './status-snapshot';
import type { PulseActionRequest, PulseRange } from '../davir';
import type { RemoteEnvelope } from '../remote-envelopes/relay-commands';
import type { RemoteTurnDeps } from './turn-stream';
import type { RemoteClient } from './visibility';

export interface RemoteData {
  agents(): Promise<ProcessorBot[]>;
  conversations(): Promise<Conversation[]>;
  folders(): Promise<ChatFolder[]>;
  messages(conversationId: string): Promise<StoredMessage[]>;
  attachments(conversationId: string): Promise<StoredMessageAttachment[]>;
  /** The latest message text of each conversation that has one. */
  lastMessages(conversationIds: string[]): Promise<Map<string, string>>;
  sessionTasks(sessionId: string): readonly SessionTask[];
  /** A new conversation of the agent in this device's scope, in the folder. */
  createConversation(input: { agent: ProcessorBot; deviceId: string; folderId: string | null }): Promise<Conversation>;
  createFolder(input: { name: string; parentId: string | null }): Promise<ChatFolder>;
  deleteConversation(id: string): Promise<void>;
  /** The personal Playbooks and those of the workspace. */
  playbooks(workspacePath: string | null): Promise<Playbook[]>;
  recordPlaybookRun(id: string): Promise<unknown>;
  scheduledJobs(): Promise<ScheduledJob[]>;
  /** The newest dispatches first. */
  recentDispatches(): Promise<ScheduledJobDispatch[]>;
  setJobEnabled(id: string, enabled: boolean): Promise<unknown>;
  runJobNow(id: string): Promise<unknown>;
}

export interface RemoteApprovals {
  /** The device (sender) an approval waits for, or null when none waits under that id. */
  senderOf(requestId: string): string | null;
  resolve(requestId: string, decision: BotApprovalDecision): void;
}

/** The desktop's app update, as phones may see and approve it. */
export interface RemoteUpdates {
  view(): UpdateView;
  settings(): UpdateSettings;
  approvals: UpdateApprovals;
  /** Starts a check unless one runs or an install is under way. */
  check(): Promise<void>;
  install(): void;
  /** Whether the device is an active phone of the relay list (read again once when not found). */
  isActivePhone(deviceId: string): Promise<boolean>;
}

/** The side reply of the window, which answers beside a chat without touching its session. */
export interface RemoteSideChat {
  providers(): ProviderConfig[];
  reply(request: SideReplyRequest): Promise<SideReplyResult>;
}

/** Davir's briefing over the providers that are not hidden. */
export interface RemotePulse {
  snapshot(range: PulseRange, forceRefresh: boolean): Promise<unknown>;
  act(request: PulseActionRequest): Promise<unknown>;
}

/** What the status of an agent's chat is read from. */
export interface RemoteStatus {
  findScoped(botId: string, scopeKey: string): Promise<Conversation | null>;
  session(sessionId: string): Promise<StatusInput['session']>;
  searchLensEnabled(conversationId: string): Promise<boolean | null>;
  setSearchLens(conversationId: string, enabled: boolean): Promise<void>;
  workingStyleLabel(id: string | null): Promise<string | null>;
  providers(): readonly ProviderConfig[];
  settings(): StatusInput['settings'];
}

/** The files and folders of this computer, which only linked desktops reach. */
export interface RemoteHostFiles {
  answer(
    type: string,
    deviceId: string,
    payload: Record<string, unknown>,
    answer: (type: string, payload: unknown) => void,
  ): Promise<void>;
  /** Drops the transfers a device left unfinished. */
  forget(deviceId: string): void;
}

export interface RemoteRequestDeps {
  data: RemoteData;
  status: RemoteStatus;
  pulse: RemotePulse;
  sideChat: RemoteSideChat;
  updates: RemoteUpdates;
  turns: RemoteTurnDeps;
  approvals: RemoteApprovals;
  uploads: PhoneUploads;
  hostFiles: RemoteHostFiles;
  reply(reply: RemoteReply): void;
}

export interface Request {
  envelope: RemoteEnvelope;
  client: RemoteClient;
  payload: Record<string, unknown>;
  /** The envelope's request id, else its id. */
  requestId: string;
  answer(type: string, payload: unknown, requestId?: string): void;
}

export type Handler = (deps: RemoteRequestDeps, request: Request) => Promise<void> | void;
