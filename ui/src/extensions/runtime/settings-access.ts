// An extension's own settings, as its host reads and writes them.

export interface SettingsAccess {
  get<T>(key: string): Promise<T | null>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
}
