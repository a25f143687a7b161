// How the model side reaches the application database and the settings. The interface's data
// store is connected once at start-up (`connectModelsData({ db: getAppDb, getSetting, setSetting })`);
// tests connect a database of their own.

export type SqlValues = readonly unknown[];
export type Row = Record<string, unknown>;

export interface SqlRunner {
  execute(sql: string, values?: SqlValues): Promise<unknown>;
  select<T extends Row = Row>(sql: string, values?: SqlValues): Promise<T[]>;
}

export interface ModelsDb extends SqlRunner {
  /** Runs `work` inside "BEGIN IMMEDIATE" … "COMMIT"; a failure rolls back and is rethrown. */
  transaction<T>(work: (tx: SqlRunner) => Promise<T>): Promise<T>;
}

export interface ModelsDataAccess {
  /** The open application database. */
  db(): Promise<ModelsDb>;
  /** The parsed value of a settings key, or null. */
  getSetting<T = unknown>(key: string): Promise<T | null>;
  /** Writes a settings key and announces the change. */
  setSetting(key: string, value: unknown): Promise<void>;
}

let connected: ModelsDataAccess | null = null;

export function connectModelsData(access: ModelsDataAccess | null): void {
  connected = access;
}

export function modelsData(): ModelsDataAccess {
  if (!connected) throw new Error('The model data store is not connected yet');
  return connected;
}
