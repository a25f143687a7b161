// Rows of `channels` (chat connections) and `channel_presets` (remote routes) with their sender
// groups. Bot tokens live in the keychain; the `token` column is only read to move old ones out.
import { getAppDb } from './app-db';
import { SQL_NOW } from './time';

export interface ChannelRow {
  id: string;
  name: string;
  platform: string;
  /** A plain token an older version left in the row. */
  legacyToken: string | null;
  triggerWord: string | null;
  autoConnectEnabled: boolean;
}

export interface RouteRow {
  id: string;
  name: string;
  channelId: string;
  platform: string;
  address: string;
  triggerWord: string | null;
  senderGroupIds: string[];
}

/** Every connection, oldest first. */
export async function listChannelRows(): Promise<ChannelRow[]> {
  const db = await getAppDb();
  const rows = await db.select<{
    id: string;
    name: string;
    platform: string;
    token: string | null;
    trigger_word: string | null;
    auto_connect_enabled: number | null;
  }>(
    `SELECT id, name, platform, token, trigger_word, auto_connect_enabled FROM channels
     ORDER BY created_at, rowid`,
  );
  return rows.map((row) => ({
    id: row.id,
    name: row.name,
    platform: row.platform,
    legacyToken: row.token?.trim() ? row.token : null,
    triggerWord: row.trigger_word,
    autoConnectEnabled: Number(row.auto_connect_enabled) !== 0,
  }));
}

/** A new connection, with auto-connect off until it is first connected. */
export async function insertChannelRow(row: {
  id: string;
  name: string;
  platform: string;
  triggerWord: string | null;
}): Promise<void> {
  const db = await getAppDb();
  await db.execute(
    `INSERT INTO channels (id, name, platform, token, trigger_word, auto_connect_enabled, created_at)
     VALUES ($1, $2, $3, NULL, $4, 0, ${SQL_NOW})`,
    [row.id, row.name, row.platform, row.triggerWord],
  );
}

export async function updateChannelRow(row: {
  id: string;
  name: string;
  platform: string;
  triggerWord: string | null;
}): Promise<void> {
  const db = await getAppDb();
  await db.execute(
    'UPDATE channels SET name = $2, platform = $3, trigger_word = $4, token = NULL WHERE id = $1',
    [row.id, row.name, row.platform, row.triggerWord],
  );
}

export async function clearChannelToken(id: string): Promise<void> {
  const db = await getAppDb();
  await db.execute('UPDATE channels SET token = NULL WHERE id = $1', [id]);
}

export async function setChannelAutoConnect(id: string, enabled: boolean): Promise<void> {
  const db = await getAppDb();
  await db.execute('UPDATE channels SET auto_connect_enabled = $2 WHERE id = $1', [
    id,
    enabled ? 1 : 0,
  ]);
}

/** Deletes the connection; its routes go with it. */
export async function deleteChannelRow(id: string): Promise<void> {
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    await tx.execute(
      `DELETE FROM channel_preset_sender_groups
       WHERE preset_id IN (SELECT id FROM channel_presets WHERE channel_id = $1)`,
      [id],
    );
    await tx.execute('DELETE FROM channel_presets WHERE channel_id = $1', [id]);
    await tx.execute('DELETE FROM channels WHERE id = $1', [id]);
  });
}

/** Every route with its sender groups, oldest first. */
export async function listRouteRows(): Promise<RouteRow[]> {
  const db = await getAppDb();
  const routes = await db.select<{
    id: string;
    name: string;
    channel_id: string;
    platform: string;
    address: string;
    trigger_word: string | null;
  }>(
    `SELECT id, name, channel_id, platform, address, trigger_word FROM channel_presets
     ORDER BY created_at, rowid`,
  );
  const groups = await db.select<{ preset_id: string; sender_group_id: string }>(
    'SELECT preset_id, sender_group_id FROM channel_preset_sender_groups ORDER BY created_at, rowid',
  );
  return routes.map((route) => ({
    id: route.id,
    name: route.name,
    channelId: route.channel_id,
    platform: route.platform,
    address: route.address,
    triggerWord: route.trigger_word,
    senderGroupIds: groups
      .filter((group) => group.preset_id === route.id)
      .map((group) => group.sender_group_id),
  }));
}

/** Inserts or rewrites the route and its sender groups in one transaction. */
export async function saveRouteRow(route: RouteRow): Promise<void> {
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    await tx.execute(
      `INSERT INTO channel_presets
         (id, name, channel_id, platform, address, trigger_word, created_at, updated_at)
       VALUES ($1, $2, $3, $4, $5, $6, ${SQL_NOW}, ${SQL_NOW})
       ON CONFLICT(id) DO UPDATE SET name = excluded.name, channel_id = excluded.channel_id,
         platform = excluded.platform, address = excluded.address,
         trigger_word = excluded.trigger_word, updated_at = excluded.updated_at`,
      [route.id, route.name, route.channelId, route.platform, route.address, route.triggerWord],
    );
    await tx.execute('DELETE FROM channel_preset_sender_groups WHERE preset_id = $1', [route.id]);
    for (const groupId of route.senderGroupIds) {
      await tx.execute(
        `INSERT INTO channel_preset_sender_groups (preset_id, sender_group_id, created_at)
         VALUES ($1, $2, ${SQL_NOW})`,
        [route.id, groupId],
      );
    }
  });
}

export async function deleteRouteRow(id: string): Promise<void> {
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    await tx.execute('DELETE FROM channel_preset_sender_groups WHERE preset_id = $1', [id]);
    await tx.execute('DELETE FROM channel_presets WHERE id = $1', [id]);
  });
}
