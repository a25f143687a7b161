// A registry record and an in-memory host context for runtime tests.
import { expect } from 'vitest';
import { validateManifest } from '../../src/extension-records/manifest/validate-manifest';
import type { PackageFile } from '../../src/extensions/package/package-rules';
import { ExtensionApiError } from '../../src/extension-records/errors';
import type { ExtensionHostContext } from '../../src/extensions/runtime/host-context';
import type { SurfaceServices } from '../../src/surface-slots/surface-services';
import { createExtensionHostApi } from '../../src/extensions/runtime/host-dispatcher';
import type { ExtensionRecord, GrantState } from '../../src/extension-records/records';

export const NOW = new Date('2026-03-04T05:06:07.000Z');

export function recordWith(grants: Record<string, GrantState>, extra: object = {}): ExtensionRecord {
  const result = validateManifest({
    manifestVersion: 1,
    id: 'com.example.notes',
    name: 'Notes',
    version: '1.0.0',
    description: 'Keeps notes.',
    compatibility: { extensionApi: '^1.0.0' },
    entry: 'main.js',
    permissions: Object.keys(grants),
    ...extra,
  });
  if (!result.ok) throw new Error(result.errors[0]!.message);
  return {
    id: result.value.id,
    manifest: result.value,
    enabled: true,
    trustLevel: 'local-unsigned',
    installSource: { kind: 'zip' },
    permissions: result.value.permissions.map((request) => ({
      id: request.id,
      required: request.required,
      source: 'install',
      state: grants[request.id]!,
      requestedAt: NOW.toISOString(),
      updatedAt: NOW.toISOString(),
    })),
    installedAt: NOW.toISOString(),
    updatedAt: NOW.toISOString(),
    packageUpdatedAt: NOW.toISOString(),
  };
}

export class MemoryContext implements ExtensionHostContext {
  readonly extensionId: string;
  readonly store = new Map<string, unknown>();
  files: PackageFile[] = [];
  chatId: string | null = null;

  constructor(public current: ExtensionRecord | null) {
    this.extensionId = current?.id ?? 'com.example.notes';
  }

  record = async () => this.current;
  updateGrants = async (grants: ExtensionRecord['permissions']) => {
    if (this.current) this.current = { ...this.current, permissions: grants };
  };
  packageFiles = async () => this.files;
  activeChatId = () => this.chatId;
  now = () => NOW;
  settings = {
    get: async <T>(key: string) => (this.store.has(key) ? (structuredClone(this.store.get(key)) as T) : null),
    set: async (key: string, value: unknown) => {
      this.store.set(key, structuredClone(value));
    },
    delete: async (key: string) => {
      this.store.delete(key);
    },
  };
}

export const text = (data: string) => new TextEncoder().encode(data);

/** What a host call threw, or null when it answered. */
export const refusal = (promise: Promise<unknown>) =>
  promise.then(() => null, (error: { code: string; message: string; details?: unknown }) => error);

/** The code and message of the extension API error a host call must throw. */
export async function apiRefusal(promise: Promise<unknown>) {
  const error = (await promise.catch((caught: unknown) => caught)) as ExtensionApiError;
  expect(error).toBeInstanceOf(ExtensionApiError);
  return { code: error.code, message: error.message };
}

/** A host API whose window answers every surface it opens with `answer`; the requests are kept. */
export function withDialog(answer: unknown, grant: GrantState = 'granted') {
  const context = new MemoryContext(recordWith({ 'ui.dialog': grant }));
  const requests: { kind: string; request: unknown }[] = [];
  const surfaces: SurfaceServices = {
    open: async (kind, _record, request) => {
      requests.push({ kind, request });
      return answer;
    },
    update: () => null,
    close: () => null,
  };
  Object.assign(context, { surfaces });
  return { api: createExtensionHostApi(context), requests };
}
