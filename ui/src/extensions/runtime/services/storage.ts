// The three storage areas of an extension: one JSON object per scope, bounded per value and scope.
import { ExtensionApiError, invalidArgument, type JsonObject } from '../../../extension-records/errors';
import type { SettingsAccess } from '../host-context';
import { isJsonValue, isPlainObject, jsonByteLength } from '../../../extension-records/json-values';
import { STORAGE_MAX_SCOPE_BYTES, STORAGE_MAX_VALUE_BYTES } from '../limits';

export type StorageScope = 'local' | 'chat' | 'workspace';

const KEY = /^[A-Za-z0-9._:-]{1,128}$/;

export const storageKey = (extensionId: string, scope: StorageScope) =>
  `extensions.storage.v1.${encodeURIComponent(extensionId)}:${scope}`;

export function checkStorageKey(key: unknown): string {
  if (typeof key !== 'string' || !KEY.test(key)) {
    throw invalidArgument('Extension storage keys must be 1 to 128 letters, numbers, dots, underscores, colons, or hyphens.', { key: String(key) });
  }
  return key;
}

export class ExtensionStorage {
  constructor(
    private readonly settings: SettingsAccess,
    private readonly extensionId: string,
    private readonly scope: StorageScope,
    private readonly activeChatId: () => string | null,
  ) {}

  private prefix(): string {
    if (this.scope !== 'chat') return '';
    const chatId = this.activeChatId();
    if (!chatId) throw new ExtensionApiError('USER_ACTION_REQUIRED', 'Open a chat before saving chat data.');
    return `chat:${chatId}:`;
  }

  private async read(): Promise<JsonObject> {
    const stored = await this.settings.get<JsonObject>(storageKey(this.extensionId, this.scope));
    return isPlainObject(stored) ? stored : {};
  }

  private async write(area: JsonObject): Promise<void> {
    if (jsonByteLength(area) > STORAGE_MAX_SCOPE_BYTES) {
      throw invalidArgument('Extension storage can be up to 2 MB per scope.', { scope: this.scope });
    }
    await this.settings.set(storageKey(this.extensionId, this.scope), area);
  }

  async get(key: unknown): Promise<unknown> {
    const stored = this.prefix() + checkStorageKey(key);
    return (await this.read())[stored];
  }

  async set(key: unknown, value: unknown): Promise<void> {
    const stored = this.prefix() + checkStorageKey(key);
    if (value === undefined || !isJsonValue(value)) throw invalidArgument('Extension storage values must be JSON.', { key: stored });
    if (jsonByteLength(value) > STORAGE_MAX_VALUE_BYTES) {
      throw invalidArgument('Extension storage values can be up to 256 KB.', { key: stored });
    }
    await this.write({ ...(await this.read()), [stored]: value });
  }

  async patch(key: unknown, patch: unknown): Promise<unknown> {
    const stored = this.prefix() + checkStorageKey(key);
    if (!isPlainObject(patch) || !isJsonValue(patch)) throw invalidArgument('Storage patches must be JSON objects.', { key: stored });
    const area = await this.read();
    const current = area[stored];
    const merged = { ...(isPlainObject(current) ? current : {}), ...patch };
    await this.set(key, merged);
    return merged;
  }

  async remove(key: unknown): Promise<void> {
    const stored = this.prefix() + checkStorageKey(key);
    const { [stored]: _removed, ...rest } = await this.read();
    await this.write(rest);
  }

  async keys(): Promise<string[]> {
    const prefix = this.prefix();
    return Object.keys(await this.read())
      .filter((key) => key.startsWith(prefix) && (prefix !== '' || this.scope !== 'chat'))
      .map((key) => key.slice(prefix.length))
      .sort();
  }

  /** Every key of the scope (of all chats in the chat scope) with its value's size in bytes. */
  async sizes(): Promise<{ key: string; bytes: number }[]> {
    return Object.entries(await this.read())
      .map(([key, value]) => ({ key, bytes: jsonByteLength(value) }))
      .sort((a, b) => a.key.localeCompare(b.key));
  }

  async clear(): Promise<void> {
    const prefix = this.prefix();
    if (prefix === '') {
      await this.settings.delete(storageKey(this.extensionId, this.scope));
      return;
    }
    const area = await this.read();
    await this.write(Object.fromEntries(Object.entries(area).filter(([key]) => !key.startsWith(prefix))));
  }
}
