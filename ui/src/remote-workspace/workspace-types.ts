// What a remote computer's workspace view shows, read from the host's answers.
import { isJsonRecord } from '../lib/json-record';

export interface RemoteAgent {
  id: string;
  name: string;
  status: string;
}

export interface RemoteFolder {
  id: string;
  parentId?: string;
  name: string;
}

export interface RemoteConversation {
  id: string;
  botId: string;
  folderId: string | null;
  title: string | null;
  updatedAt: string | null;
}

export interface RemoteMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
}

export interface RemoteApprovalDescriptor {
  title?: string;
  description?: string;
  detail?: string | null;
}

export interface HostEntry {
  name: string;
  path: string;
  kind: 'folder' | 'file';
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const records = (value: unknown): Record<string, unknown>[] => (Array.isArray(value) ? value.filter(isJsonRecord) : []);

export function readAgents(value: unknown): RemoteAgent[] {
  return records(value)
    .filter((agent) => text(agent.id))
    .map((agent) => ({ id: text(agent.id), name: text(agent.name) || 'Agent', status: text(agent.status) }));
}

export function readFolders(value: unknown): RemoteFolder[] {
  return records(value)
    .filter((folder) => text(folder.id))
    .map((folder) => ({
      id: text(folder.id),
      ...(text(folder.parentId) ? { parentId: text(folder.parentId) } : {}),
      name: text(folder.name),
    }));
}

export function readConversation(value: Record<string, unknown>): RemoteConversation {
  return {
    id: text(value.id),
    botId: text(value.botId),
    folderId: text(value.folderId) || null,
    title: text(value.title) || null,
    updatedAt: text(value.updatedAt) || null,
  };
}

export function readConversations(value: unknown): RemoteConversation[] {
  return records(value)
    .filter((conversation) => text(conversation.id))
    .map(readConversation);
}

export function readMessages(value: unknown): RemoteMessage[] {
  return records(value)
    .filter((message) => message.role === 'user' || message.role === 'assistant')
    .map((message) => ({ id: text(message.id), role: message.role as RemoteMessage['role'], content: text(message.content) }));
}

export function readEntries(value: unknown): HostEntry[] {
  return records(value)
    .filter((entry) => text(entry.path))
    .map((entry) => ({
      name: text(entry.name),
      path: text(entry.path),
      kind: entry.kind === 'file' ? 'file' : 'folder',
    }));
}
