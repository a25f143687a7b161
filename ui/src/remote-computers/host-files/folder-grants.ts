// The folders each linked computer may use, saved in the settings, and the requests for more
// that wait for the user's answer in the window.
import { create } from 'zustand';
import { createId } from '../../data/ids';
import { isJsonRecord } from '../../lib/json-record';
import { normalizeHostPath } from './host-paths';

export const FOLDER_GRANTS_SETTING = 'vesk_tarn_remote_host_folder_grants';
/** A request nobody answers counts as declined after this long. */
export const GRANT_ANSWER_TIMEOUT_MS = 90_000;

export interface FolderGrant {
  clientDeviceId: string;
  path: string;
  createdAt: number;
}

export interface FolderGrantRequest {
  id: string;
  clientDeviceId: string;
  clientName: string;
  path: string;
  requestedAt: number;
}

export interface GrantSettings {
  getSetting(key: string): Promise<unknown>;
  setSetting(key: string, value: unknown): Promise<void>;
}

function grantOf(value: unknown): FolderGrant | null {
  if (!isJsonRecord(value) || typeof value.clientDeviceId !== 'string' || !value.clientDeviceId) return null;
  const path = normalizeHostPath(value.path);
  if (!path) return null;
  return { clientDeviceId: value.clientDeviceId, path, createdAt: typeof value.createdAt === 'number' ? value.createdAt : 0 };
}

/** Every saved grant; unreadable entries are left out. */
export async function loadFolderGrants(settings: GrantSettings): Promise<FolderGrant[]> {
  const stored = await settings.getSetting(FOLDER_GRANTS_SETTING);
  return Array.isArray(stored) ? stored.map(grantOf).filter((grant): grant is FolderGrant => grant !== null) : [];
}

export async function addFolderGrant(settings: GrantSettings, grant: FolderGrant): Promise<void> {
  const grants = await loadFolderGrants(settings);
  if (grants.some((each) => each.clientDeviceId === grant.clientDeviceId && each.path === grant.path)) return;
  await settings.setSetting(FOLDER_GRANTS_SETTING, [...grants, grant]);
}

interface FolderGrantPromptsState {
  requests: FolderGrantRequest[];
  /** Shows the request and resolves with the user's answer; false after the timeout. */
  ask(input: Omit<FolderGrantRequest, 'id' | 'requestedAt'>): Promise<boolean>;
  answer(id: string, allowed: boolean): void;
}

export function createFolderGrantPrompts(timeoutMs = GRANT_ANSWER_TIMEOUT_MS) {
  const waiting = new Map<string, (allowed: boolean) => void>();
  return create<FolderGrantPromptsState>()((set, get) => ({
    requests: [],
    ask(input) {
      const request: FolderGrantRequest = { ...input, id: createId(), requestedAt: Date.now() };
      return new Promise<boolean>((resolve) => {
        const timer = setTimeout(() => get().answer(request.id, false), timeoutMs);
        waiting.set(request.id, (allowed) => {
          clearTimeout(timer);
          resolve(allowed);
        });
        set({ requests: [...get().requests, request] });
      });
    },
    answer(id, allowed) {
      const settle = waiting.get(id);
      waiting.delete(id);
      set({ requests: get().requests.filter((request) => request.id !== id) });
      settle?.(allowed);
    },
  }));
}

export type FolderGrantPrompts = ReturnType<typeof createFolderGrantPrompts>;
