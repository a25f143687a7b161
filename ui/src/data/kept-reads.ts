// Reads kept for one turn: each is read once and kept until this page sends a statement that may
// change a table it was read from, so a change made in the window applies to the next use. What
// the backend or a sync writes meanwhile is seen by the next turn. A failed read is not kept.
import { localWriteCount } from './sql-session';

interface Kept {
  version: number;
  read: Promise<unknown>;
}

export class KeptReads {
  private readonly kept = new Map<string, Kept>();

  /** The kept answer of `key`, or `load`'s, kept while `tables` are not written here. */
  read<T>(key: string, tables: readonly string[], load: () => Promise<T>): Promise<T> {
    const version = writesTo(tables);
    const entry = this.kept.get(key);
    if (entry?.version === version) return entry.read as Promise<T>;
    return this.hold(key, version, load());
  }

  /** Keeps what this page has just sent to be stored, so that it is not read back. */
  keep<T>(key: string, tables: readonly string[], value: T): void {
    this.hold(key, writesTo(tables), Promise.resolve(value));
  }

  /** Forgets everything kept: the next use of each key reads anew. */
  clear(): void {
    this.kept.clear();
  }

  private hold<T>(key: string, version: number, read: Promise<T>): Promise<T> {
    this.kept.set(key, { version, read });
    read.catch(() => {
      if (this.kept.get(key)?.read === read) this.kept.delete(key);
    });
    return read;
  }
}

function writesTo(tables: readonly string[]): number {
  return tables.reduce((sum, table) => sum + localWriteCount(table), 0);
}

/** Reads through the turn's kept reads when there are any, else reads anew. */
export function readKept<T>(
  reads: KeptReads | undefined,
  key: string,
  tables: readonly string[],
  load: () => Promise<T>,
): Promise<T> {
  return reads ? reads.read(key, tables, load) : load();
}
