// src/lib is the bottom layer: features build on it, so it must not reach back into them.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const libDir = resolve(__dirname, '../../src/lib');

// `import … from`, `export … from`, `import('…')`, a bare `import '…'` and `declare module '…'`.
const SPECIFIER =
  /\b(?:from|import|declare\s+module)\s*\(?\s*['"]([^'"]+)['"]/g;

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx|js)$/.test(entry.name) ? [path] : [];
  });
}

/** Each relative import that leaves src/lib, as "file -> specifier". */
function importsLeavingLib(): string[] {
  return sourceFiles(libDir).flatMap((file) => {
    const text = readFileSync(file, 'utf8');
    return [...text.matchAll(SPECIFIER)]
      .map((match) => match[1] ?? '')
      .filter((specifier) => specifier.startsWith('.'))
      .filter((specifier) => relative(libDir, resolve(dirname(file), specifier)).startsWith('..'))
      .map((specifier) => `${relative(libDir, file)} -> ${specifier}`);
  });
}

describe('src/lib', () => {
  it('imports nothing from the feature folders', () => {
    expect(sourceFiles(libDir).length).toBeGreaterThan(0);
    expect(importsLeavingLib()).toEqual([]);
  });
});
