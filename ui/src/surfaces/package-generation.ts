// A package's file list is read again only when the package was stored again, so the identity of
// the list stands for the package's storage time in the views' caches.
import type { PackageFile } from '../extensions';

const generations = new WeakMap<readonly PackageFile[], number>();
let counter = 0;

export function packageGeneration(files: readonly PackageFile[]): number {
  let generation = generations.get(files);
  if (generation === undefined) {
    generation = ++counter;
    generations.set(files, generation);
  }
  return generation;
}
