// The content blocks of a surface as the window keeps them: known kinds only, each within its
// limits; unknown or empty blocks are dropped.
import { isPlainObject } from '../extension-records/json-values';

export const TONES = ['success', 'warning', 'danger', 'info', 'default'] as const;
export type Tone = (typeof TONES)[number];

export const MAX_BLOCKS = 40;

export interface ModelValue {
  providerId: string;
  model: string;
}

interface FieldBase {
  id: string;
  label: string;
  description?: string;
  required?: boolean;
}

export type FormField =
  | (FieldBase & { type: 'text' | 'textarea'; placeholder?: string; defaultValue?: string })
  | (FieldBase & { type: 'number'; min?: number; max?: number; step?: number; defaultValue?: number })
  | (FieldBase & { type: 'checkbox'; defaultValue?: boolean })
  | (FieldBase & { type: 'model'; defaultValue?: ModelValue })
  | (FieldBase & { type: 'select'; options: { value: string; label: string }[]; placeholder?: string; defaultValue?: string });

export interface LabelledItem {
  label: string;
  value: string;
  description?: string;
  tone?: Tone;
}

export interface TitledItem {
  title: string;
  description?: string;
  time?: string;
  label?: string;
  tone?: Tone;
}

export type ContentBlock =
  | { type: 'text'; text: string; title?: string; tone?: Tone }
  | { type: 'callout'; title: string; body?: string; tone?: Tone }
  | { type: 'markdown'; text: string; title?: string; tone?: Tone }
  | { type: 'code'; code: string; title?: string; language?: string; wrap?: boolean }
  | { type: 'progress'; value: number; max: number; title?: string; label?: string; description?: string; tone?: Tone }
  | { type: 'stats'; items: LabelledItem[] }
  | { type: 'barChart'; items: (Omit<LabelledItem, 'value'> & { value: number; max: number })[] }
  | { type: 'kv'; items: Omit<LabelledItem, 'description'>[] }
  | { type: 'list'; items: TitledItem[]; ordered: boolean }
  | { type: 'timeline'; items: TitledItem[] }
  | { type: 'table'; columns: { key: string; label: string }[]; rows: Record<string, unknown>[] }
  | { type: 'form'; fields: FormField[] }
  | { type: 'divider' };

type Input = Record<string, unknown>;

const FIELD_ID = /^[A-Za-z0-9._:-]+$/;
const LANGUAGE = /^[A-Za-z0-9_+#.-]{1,32}$/;

const text = (value: unknown) => (typeof value === 'string' && value.trim() !== '' ? value : undefined);
const number = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);
const shown = (value: unknown) =>
  typeof value === 'string' ? value : typeof value === 'number' || typeof value === 'boolean' ? String(value) : undefined;
const tone = (value: unknown) => TONES.find((candidate) => candidate === value);

/** Copies the named optional texts and the tone that the input has. */
function extras(input: Input, keys: readonly string[]) {
  const out: Record<string, string> = {};
  for (const key of keys) {
    const value = text(input[key]);
    if (value !== undefined) out[key] = value;
  }
  const given = tone(input.tone);
  return given ? { ...out, tone: given } : out;
}

const objects = (raw: unknown, limit: number) => (Array.isArray(raw) ? raw.slice(0, limit) : []);

function labelledItems(raw: unknown, limit: number): LabelledItem[] {
  return objects(raw, limit).flatMap((item) => {
    if (!isPlainObject(item)) return [];
    const label = text(item.label);
    const value = shown(item.value);
    return label && value !== undefined ? [{ label, value, ...extras(item, ['description']) }] : [];
  });
}

/** List items, or timeline items (`timed`) with their label and time. */
function titledItems(raw: unknown, limit: number, timed: boolean): TitledItem[] {
  return objects(raw, limit).flatMap((item) => {
    if (typeof item === 'string') return text(item) ? [{ title: item }] : [];
    if (!isPlainObject(item) || !text(item.title)) return [];
    const time = timed ? (text(item.timestamp) ?? text(item.time)) : undefined;
    return [{ title: item.title as string, ...extras(item, timed ? ['description', 'label'] : ['description']), ...(time ? { time } : {}) }];
  });
}

function barItems(input: Input) {
  const items = objects(input.items, 12).flatMap((item) => {
    if (!isPlainObject(item) || !text(item.label) || number(item.value) === undefined) return [];
    const max = number(item.max);
    return [{ label: item.label as string, value: Math.max(0, item.value as number), ...(max && max > 0 ? { max } : {}), ...extras(item, ['description']) }];
  });
  const blockMax = number(input.max);
  const largest = Math.max(1, ...items.map((item) => item.max ?? item.value));
  const fallback = blockMax && blockMax > 0 ? blockMax : largest;
  return items.map((item) => ({ ...item, max: item.max ?? fallback }));
}

function selectOptions(raw: unknown) {
  return objects(raw, 40).flatMap((option) => {
    if (!isPlainObject(option) || typeof option.value !== 'string') return [];
    return [{ value: option.value, label: text(option.label) ?? option.value }];
  });
}

function readField(raw: unknown): FormField | null {
  if (!isPlainObject(raw)) return null;
  const id = typeof raw.id === 'string' && FIELD_ID.test(raw.id) ? raw.id : undefined;
  const label = text(raw.label);
  if (!id || !label) return null;
  const base: FieldBase = { id, label, ...extras(raw, ['description']), ...(raw.required === true ? { required: true } : {}) };
  const type = typeof raw.type === 'string' ? raw.type : 'text';
  switch (type) {
    case 'text':
    case 'textarea': {
      const defaultValue = typeof raw.defaultValue === 'string' ? raw.defaultValue : undefined;
      return { ...base, type, ...extras(raw, ['placeholder']), ...(defaultValue !== undefined ? { defaultValue } : {}) };
    }
    case 'number': {
      const limits = Object.fromEntries(['min', 'max', 'step', 'defaultValue'].flatMap((key) => (number(raw[key]) === undefined ? [] : [[key, raw[key]]])));
      return { ...base, type, ...limits };
    }
    case 'checkbox':
      return { ...base, type, ...(typeof raw.defaultValue === 'boolean' ? { defaultValue: raw.defaultValue } : {}) };
    case 'model': {
      const given = raw.defaultValue;
      const valid = isPlainObject(given) && text(given.providerId) && text(given.model);
      return { ...base, type, ...(valid ? { defaultValue: { providerId: given.providerId as string, model: given.model as string } } : {}) };
    }
    case 'select': {
      const options = selectOptions(raw.options);
      if (options.length === 0) return null;
      const defaultValue = options.some((option) => option.value === raw.defaultValue) ? (raw.defaultValue as string) : undefined;
      return { ...base, type, options, ...extras(raw, ['placeholder']), ...(defaultValue !== undefined ? { defaultValue } : {}) };
    }
    default:
      return null;
  }
}

function tableOf(input: Input): ContentBlock | null {
  const columns = objects(input.columns, 8).flatMap((column) => {
    if (!isPlainObject(column) || !text(column.key)) return [];
    return [{ key: column.key as string, label: text(column.label) ?? (column.key as string) }];
  });
  if (columns.length === 0) return null;
  return { type: 'table', columns, rows: objects(input.rows, 50).filter(isPlainObject) };
}

/** One block, or null when it is of no known kind or has nothing to show. */
export function readBlock(raw: unknown): ContentBlock | null {
  if (!isPlainObject(raw)) return null;
  const some = <T,>(items: T[], block: ContentBlock) => (items.length > 0 ? block : null);
  switch (raw.type) {
    case 'text':
      return text(raw.text) ? { type: 'text', text: raw.text as string, ...extras(raw, ['title']) } : null;
    case 'callout': {
      const title = text(raw.title);
      const body = text(raw.body);
      return title || body ? { type: 'callout', ...extras(raw, ['body']), title: title ?? 'Note' } : null;
    }
    case 'markdown': {
      const markdown = text(raw.text) ?? text(raw.markdown);
      return markdown ? { type: 'markdown', text: markdown, ...extras(raw, ['title']) } : null;
    }
    case 'code': {
      const code = text(raw.code) ?? text(raw.text);
      if (!code) return null;
      const language = typeof raw.language === 'string' && LANGUAGE.test(raw.language) ? { language: raw.language } : {};
      return { type: 'code', code, ...extras(raw, ['title']), ...language, ...(raw.wrap === true ? { wrap: true } : {}) };
    }
    case 'progress': {
      const value = number(raw.value);
      if (value === undefined) return null;
      const given = number(raw.max);
      const max = given && given > 0 ? given : 100;
      return { type: 'progress', value: Math.min(max, Math.max(0, value)), max, ...extras(raw, ['title', 'label', 'description']) };
    }
    case 'stats': {
      const items = labelledItems(raw.items, 12);
      return some(items, { type: 'stats', items });
    }
    case 'barChart': {
      const items = barItems(raw);
      return some(items, { type: 'barChart', items });
    }
    case 'kv': {
      const items = labelledItems(raw.items, 32).map(({ description: _dropped, ...item }) => item);
      return some(items, { type: 'kv', items });
    }
    case 'list': {
      const items = titledItems(raw.items, 40, false);
      return some(items, { type: 'list', items, ordered: raw.ordered === true });
    }
    case 'timeline': {
      const items = titledItems(raw.items, 24, true);
      return some(items, { type: 'timeline', items });
    }
    case 'table':
      return tableOf(raw);
    case 'form': {
      const fields = objects(raw.fields, 20).map(readField).filter((field): field is FormField => field !== null);
      return some(fields, { type: 'form', fields });
    }
    case 'divider':
      return { type: 'divider' };
    default:
      return null;
  }
}

export function readContentBlocks(raw: unknown): ContentBlock[] {
  return objects(raw, Infinity).map(readBlock).filter((block): block is ContentBlock => block !== null).slice(0, MAX_BLOCKS);
}
