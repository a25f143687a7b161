// Reading and writing providers and their custom models. Keys go to the keychain; the `api_key`
// column is always written NULL, and a key an older version left there is moved on first read.

import { createId } from '../../data/ids';
import { deleteSecret, loadSecret, loadSecretMovingLegacy, storeSecret } from '../../data/secrets';
import { SQL_NOW } from '../../data/time';
import { modelsData, type SqlRunner } from '../data-access';
import {
  storedMetadataJson,
  toCustomModel,
  toProviderConfig,
  type CustomModelRow,
  type ProviderRow,
} from './provider-rows';
import { normalizeLocalBaseUrl, type ProviderConfig, type ProviderType } from './provider-types';

export interface CustomModelInput {
  id?: string;
  modelId: string;
  displayName?: string | null;
  capabilities?: string[];
  metadata?: Record<string, unknown> | null;
}

export interface ProviderRecordInput {
  id: string;
  name: string;
  type: ProviderType;
  apiKey: string;
  baseUrl: string;
  metadata: Record<string, unknown> | null;
  /** Absent: 0 for a new provider, unchanged for a stored one. */
  sortOrder?: number;
  hidden?: boolean;
  /** Absent: the stored custom models stay as they are. */
  customModels?: CustomModelInput[];
}

/** Every stored provider with its key and custom models, in list order. */
export async function readProviders(): Promise<ProviderConfig[]> {
  const db = await modelsData().db();
  const rows = await db.select<ProviderRow>(
    `SELECT id, name, type, api_key, base_url, metadata_json, sort_order, hidden, created_at
     FROM providers ORDER BY sort_order, created_at, id`,
  );
  const modelRows = await db.select<CustomModelRow>(
    `SELECT id, provider_id, model_id, display_name, capabilities_json, metadata_json
     FROM provider_custom_models ORDER BY created_at`,
  );
  const providers: ProviderConfig[] = [];
  for (const row of rows) {
    const models = modelRows.filter((model) => model.provider_id === row.id).map(toCustomModel);
    const provider = toProviderConfig(row, await keyOf(row, db), models);
    if (provider) providers.push(provider);
  }
  return providers;
}

const KEY_AREA = 'providers';

async function keyOf(row: ProviderRow, db: SqlRunner): Promise<string> {
  const key = await loadSecretMovingLegacy(KEY_AREA, row.id, {
    read: async () => row.api_key,
    clear: async () => {
      await db.execute('UPDATE providers SET api_key = NULL WHERE id = $1', [row.id]);
    },
  });
  return key ?? '';
}

async function writeCustomModels(tx: SqlRunner, providerId: string, models: CustomModelInput[]) {
  await tx.execute('DELETE FROM provider_custom_models WHERE provider_id = $1', [providerId]);
  // Each model id at most once (the first wins); blank ids name no model.
  const seen = new Set<string>();
  for (const model of models) {
    const modelId = model.modelId.trim();
    if (modelId === '' || seen.has(modelId)) continue;
    seen.add(modelId);
    await tx.execute(
      `INSERT INTO provider_custom_models
         (id, provider_id, model_id, display_name, capabilities_json, metadata_json, created_at, updated_at)
       VALUES ($1, $2, $3, $4, $5, $6, ${SQL_NOW}, ${SQL_NOW})`,
      [
        model.id ?? createId(),
        providerId,
        modelId,
        model.displayName?.trim() || null,
        model.capabilities && model.capabilities.length > 0
          ? JSON.stringify(model.capabilities)
          : null,
        storedMetadataJson(model.metadata),
      ],
    );
  }
}

/** Keeps a provider's key in the keychain, then inserts or updates its row in one transaction. */
export async function saveProviderRecord(input: ProviderRecordInput): Promise<void> {
  const db = await modelsData().db();
  // The key goes first, as the keychain is what a user may refuse; if the row cannot be written
  // after it, the previous key is put back, so a failed save leaves nothing behind.
  const previousKey = await loadSecret(KEY_AREA, input.id);
  await storeSecret(KEY_AREA, input.id, input.apiKey);
  await db.transaction(async (tx) => {
    await tx.execute(
      `INSERT INTO providers (id, name, type, api_key, base_url, metadata_json, sort_order, hidden, created_at)
       VALUES ($1, $2, $3, NULL, $4, $5, COALESCE($6, 0), COALESCE($7, 0), ${SQL_NOW})
       ON CONFLICT(id) DO UPDATE SET
         name = excluded.name, type = excluded.type, api_key = excluded.api_key,
         base_url = excluded.base_url, metadata_json = excluded.metadata_json,
         sort_order = CASE WHEN $6 IS NULL THEN providers.sort_order ELSE excluded.sort_order END,
         hidden = CASE WHEN $7 IS NULL THEN providers.hidden ELSE excluded.hidden END`,
      [
        input.id,
        input.name,
        input.type,
        normalizeLocalBaseUrl(input.type, input.baseUrl),
        storedMetadataJson(input.metadata),
        input.sortOrder ?? null,
        input.hidden === undefined ? null : input.hidden ? 1 : 0,
      ],
    );
    if (input.customModels) await writeCustomModels(tx, input.id, input.customModels);
  }).catch(async (error: unknown) => {
    await storeSecret(KEY_AREA, input.id, previousKey ?? '').catch((restoreError: unknown) =>
      console.error(
        `[providers] failed to put back the previous API key of provider ${input.id}`,
        restoreError,
      ),
    );
    throw error;
  });
}

export async function providerExists(id: string): Promise<boolean> {
  const db = await modelsData().db();
  const rows = await db.select<{ id: string }>('SELECT id FROM providers WHERE id = $1', [id]);
  return rows.length > 0;
}

/** One more than the largest stored sort order; 0 when there is no provider. */
export async function nextProviderSortOrder(): Promise<number> {
  const db = await modelsData().db();
  const [row] = await db.select<{ next: number }>(
    'SELECT COALESCE(MAX(sort_order) + 1, 0) AS next FROM providers',
  );
  return Number(row?.next ?? 0);
}

type Assignments = Record<string, { providerId?: unknown; model?: unknown }>;

function settingOf(rows: { key: string; value: string }[], key: string): unknown {
  const row = rows.find((candidate) => candidate.key === key);
  if (!row) return null;
  try {
    return JSON.parse(row.value) as unknown;
  } catch {
    return null;
  }
}

async function upsertSetting(tx: SqlRunner, key: string, value: unknown) {
  await tx.execute(
    'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value',
    [key, JSON.stringify(value)],
  );
}

/**
 * Deletes a provider (its custom models go with it) and clears the model assignments that
 * pointed to it, all in one transaction. Answers the ids of the cleared assignments.
 */
export async function removeProviderRecord(providerId: string): Promise<string[]> {
  const db = await modelsData().db();
  const cleared = await db.transaction(async (tx) => {
    const rows = await tx.select<{ key: string; value: string }>(
      "SELECT key, value FROM settings WHERE key IN ('model_assignments', 'memory_model_override')",
    );
    const stored = settingOf(rows, 'model_assignments');
    const assignments: Assignments =
      stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Assignments) : {};
    const override = settingOf(rows, 'memory_model_override') as { providerId?: unknown } | null;

    const clearedIds = Object.keys(assignments).filter(
      (id) => assignments[id]?.providerId === providerId,
    );
    const kept = Object.fromEntries(
      Object.entries(assignments).filter(([id]) => !clearedIds.includes(id)),
    );

    await tx.execute('DELETE FROM providers WHERE id = $1', [providerId]);
    if (clearedIds.length > 0) await upsertSetting(tx, 'model_assignments', kept);
    if (clearedIds.includes('memory') || override?.providerId === providerId) {
      await upsertSetting(tx, 'memory_model_override', null);
    }
    return clearedIds;
  });
  // The provider is gone either way; a key the keychain would not drop is only reported.
  await deleteSecret(KEY_AREA, providerId).catch((error: unknown) =>
    console.error(`[providers] failed to delete the API key of provider ${providerId}`, error),
  );
  return cleared;
}

/** Sets each provider's sort order to its position in `ids`. */
export async function writeProviderOrder(ids: string[]): Promise<void> {
  const db = await modelsData().db();
  await db.transaction(async (tx) => {
    for (const [position, id] of ids.entries()) {
      await tx.execute('UPDATE providers SET sort_order = $1 WHERE id = $2', [position, id]);
    }
  });
}

export async function writeProviderHidden(id: string, hidden: boolean): Promise<void> {
  const db = await modelsData().db();
  await db.execute('UPDATE providers SET hidden = $1 WHERE id = $2', [hidden ? 1 : 0, id]);
}
