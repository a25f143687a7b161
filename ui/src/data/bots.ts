// The agent rows the chat touches directly.
import { getAppDb } from './app-db';
import { SQL_NOW } from './time';

/** The provider and model an agent's turns use. */
export async function setBotModel(botId: string, providerId: string, model: string): Promise<void> {
  const db = await getAppDb();
  await db.execute(
    `UPDATE bots SET provider_id = $1, model = $2, updated_at = ${SQL_NOW} WHERE id = $3`,
    [providerId, model, botId],
  );
}
