// The backend's own SQL, read from the C++ sources that define it.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const migrationsDir = resolve(__dirname, '../../../src/database/migrations');

/** The source of the schema the backend gives a new database file. */
export const freshSchemaSource = readFileSync(resolve(migrationsDir, 'fresh_schema.cpp'), 'utf8');

/** The source of the backend's own migrations after the legacy chain. */
export const statementMigrationsSource = readFileSync(
  resolve(migrationsDir, 'statement_migrations.cpp'),
  'utf8',
);
