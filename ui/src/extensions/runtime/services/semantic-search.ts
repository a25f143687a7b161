// Semantic collections of an extension: requests checked here, kept by the backend per extension.
import type { SemanticItem } from '../../commands';
import { invalidArgument } from '../../../extension-records/errors';
import { clampNumber, isPlainObject } from '../../../extension-records/json-values';

export const MAX_UPSERT_ITEMS = 256;
export const MAX_DELETE_IDS = 1_000;

const text = (value: unknown) => (typeof value === 'string' && value.trim() !== '' ? value : undefined);

export function collectionOf(raw: unknown): string {
  const collection = typeof raw === 'string' ? raw : isPlainObject(raw) ? raw.collection : undefined;
  if (!text(collection)) throw invalidArgument('Semantic Search requests need a collection.', { field: 'collection' });
  return collection as string;
}

export function upsertItems(raw: unknown): SemanticItem[] {
  const items = isPlainObject(raw) && Array.isArray(raw.items) ? raw.items : null;
  if (!items) throw invalidArgument('Semantic Search upserts need a list of items.', { field: 'items' });
  if (items.length > MAX_UPSERT_ITEMS) throw invalidArgument('Send fewer Semantic Search items at once.', { limit: MAX_UPSERT_ITEMS });
  return items.map((item, index) => {
    if (!isPlainObject(item) || !text(item.id) || !text(item.text)) {
      throw invalidArgument('Semantic Search items need an id and text.', { index });
    }
    return {
      id: item.id as string,
      text: item.text as string,
      ...(typeof item.title === 'string' ? { title: item.title } : {}),
      ...(isPlainObject(item.metadata) ? { metadata: item.metadata } : {}),
      ...(typeof item.createdAt === 'string' ? { createdAt: item.createdAt } : {}),
      ...(typeof item.updatedAt === 'string' ? { updatedAt: item.updatedAt } : {}),
    };
  });
}

export function deleteIds(raw: unknown): string[] {
  const ids = isPlainObject(raw) && Array.isArray(raw.ids) ? raw.ids : null;
  if (!ids || !ids.every((id) => typeof id === 'string')) {
    throw invalidArgument('Semantic Search deletes need a list of ids.', { field: 'ids' });
  }
  const unique = [...new Set(ids as string[])];
  if (unique.length > MAX_DELETE_IDS) throw invalidArgument('Delete fewer Semantic Search items at once.', { limit: MAX_DELETE_IDS });
  return unique;
}

export function searchQuery(raw: unknown): { query: string; limit: number } {
  const query = isPlainObject(raw) ? text(raw.query) : undefined;
  if (!query) throw invalidArgument('Semantic Search needs a query.', { field: 'query' });
  return { query, limit: clampNumber(isPlainObject(raw) ? raw.limit : undefined, 1, 500, 20) };
}
