// The backend's own SQL, read from the C++ sources that define it.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';

const MIGRATIONS = 'src/database/migrations';

// The nearest folder above this one that holds the backend's sources: the repository, also for a
// copy of ui/ made inside it (as the mutation run makes one).
function migrationsFolder(): string {
  for (let folder = resolve(__dirname, '../../..'); ; folder = dirname(folder)) {
    if (existsSync(resolve(folder, MIGRATIONS))) return resolve(folder, MIGRATIONS);
    if (dirname(folder) === folder) throw new Error(`No ${MIGRATIONS} above ${__dirname}`);
  }
}

const migrationsDir = migrationsFolder();

/** The source of the schema the backend gives a new database file. */
export const freshSchemaSource = readFileSync(resolve(migrationsDir, 'fresh_schema.cpp'), 'utf8');

/** The source of the backend's own migrations after the legacy chain. */
export const statementMigrationsSource = readFileSync(
  resolve(migrationsDir, 'statement_migrations.cpp'),
  'utf8',
);
