// The user's files as an extension reaches them: only what the user chose, a file or a folder,
// and nothing a symbolic link inside a chosen folder points to. Paths are outside input: each is
// normalised and held to the grants before the window's file service sees it.
import { ExtensionApiError, invalidArgument } from '../../../extension-records/errors';
import { clampNumber, isPlainObject } from '../../../extension-records/json-values';
import {
  EXTENSION_DOCUMENT_MAX_EXTRACT_CHARS,
  EXTENSION_RESOURCE_DEFAULT_READ_BYTES,
  EXTENSION_RESOURCE_MAX_READ_BYTES,
  EXTENSION_RESOURCE_MAX_WRITE_BYTES,
  RESOURCE_LIST_DEFAULT_ENTRIES,
  RESOURCE_LIST_MAX_ENTRIES,
} from '../limits';
import { baseName, fileExtension, folderCovers, grantFor, normalizePath, type ResourceGrant, type ResourceGrantStore } from './resource-grants';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  modifiedAt: string | null;
}

/** The window's file service: the shell's file-system and dialog extensions. */
export interface FileAccess {
  /** The chosen paths, null when the user cancelled. */
  open(options: { directory: boolean; multiple: boolean; title?: string; defaultPath?: string; filters?: FileFilter[] }): Promise<string[] | null>;
  save(options: { title?: string; defaultPath?: string; filters?: FileFilter[] }): Promise<string | null>;
  /** The entry itself, a link not followed; null when there is none. */
  lstat(path: string): Promise<FileInfo | null>;
  /** The first `maxBytes` bytes. */
  read(path: string, maxBytes: number): Promise<Uint8Array>;
  readDir(path: string): Promise<{ name: string; isDirectory: boolean; isFile: boolean; isSymlink: boolean }[]>;
  writeText(path: string, text: string): Promise<void>;
  makeFolders(path: string): Promise<void>;
  remove(path: string, recursive: boolean): Promise<void>;
  parsePdf(args: Record<string, unknown>): Promise<{ success: boolean; output: string; metadata?: Record<string, unknown> | null }>;
}

export interface ResourceServices {
  extensionId: string;
  files: FileAccess;
  grants: ResourceGrantStore;
  now(): Date;
}

export const CHOOSE_FILE = 'Choose this file before reading it.';
export const CHOOSE_FOLDER = 'Choose this folder before using its files.';
export const CHOOSE_DOCUMENT = 'Choose this file before extracting text.';
const SHORTENED_TEXT = 'Text was shortened. Use a smaller file or a narrower source.';
const SHORTENED_PDF = 'Text was shortened. Use fewer pages or a narrower source.';

const needsChoice = (message: string, path: string) => new ExtensionApiError('USER_ACTION_REQUIRED', message, { path });
const inputOf = (raw: unknown): Record<string, unknown> => (typeof raw === 'string' ? { path: raw } : isPlainObject(raw) ? raw : {});

function requestPath(input: Record<string, unknown>): string {
  if (typeof input.path !== 'string' || input.path.trim() === '') throw invalidArgument('Resource requests need a path.', { field: 'path' });
  return normalizePath(input.path.trim());
}

const EXTENSION_NAME = /^[a-z0-9][a-z0-9_-]{0,31}$/;

function readFilters(raw: unknown): FileFilter[] | undefined {
  if (raw === undefined || raw === null) return undefined;
  const bad = () => invalidArgument('File filters need a name and up to 24 lower-case extensions without the dot.', { field: 'filters' });
  if (!Array.isArray(raw) || raw.length > 12) throw invalidArgument('Pass 12 or fewer file filters.', { field: 'filters' });
  return raw.map((entry) => {
    if (!isPlainObject(entry) || typeof entry.name !== 'string' || !Array.isArray(entry.extensions) || entry.extensions.length > 24) throw bad();
    if (!entry.extensions.every((extension) => typeof extension === 'string' && EXTENSION_NAME.test(extension))) throw bad();
    return { name: entry.name, extensions: entry.extensions as string[] };
  });
}

/**
 * The grant that covers the path, or null. Below a chosen folder, no part of the path may be a
 * symbolic link: it could lead anywhere. Parts that do not exist yet are left to the caller.
 */
async function coveringGrant(services: ResourceServices, path: string, folderOnly: boolean): Promise<ResourceGrant | null> {
  const grants = await services.grants.list(services.extensionId);
  if (!folderOnly) {
    const file = grants.find((grant) => grant.kind === 'file' && grant.path === path);
    if (file) return file;
  }
  const folders = grants.filter((grant) => folderCovers(grant, path)).sort((a, b) => b.path.length - a.path.length);
  for (const folder of folders) {
    if (await linkFree(services.files, folder.path, path)) return folder;
  }
  return null;
}

async function linkFree(files: FileAccess, root: string, path: string): Promise<boolean> {
  const below = path === root ? [] : path.slice(root.length).split('/').filter(Boolean);
  let current = root;
  for (const part of below) {
    current = current === '/' ? `/${part}` : `${current}/${part}`;
    const info = await files.lstat(current);
    if (!info) return true;
    if (info.isSymlink) return false;
  }
  return true;
}

/** Opens the file or folder dialog and keeps what the user chose. */
export async function pickResources(services: ResourceServices, raw: unknown, fixedKind?: 'file' | 'folder') {
  const input = isPlainObject(raw) ? raw : {};
  const kind = fixedKind ?? (input.kind === 'folder' ? 'folder' : 'file');
  const filters = readFilters(input.filters);
  const chosen = await services.files.open({
    directory: kind === 'folder',
    multiple: input.multiple === true,
    ...(typeof input.title === 'string' ? { title: input.title } : {}),
    ...(typeof input.defaultPath === 'string' ? { defaultPath: input.defaultPath } : {}),
    ...(filters && kind === 'file' ? { filters } : {}),
  });
  if (!chosen || chosen.length === 0) return { cancelled: true, resources: [] };
  const at = services.now().toISOString();
  const resources = chosen.map((path) => grantFor(path, kind, at, input.recursive !== false));
  await services.grants.add(services.extensionId, resources);
  return { cancelled: false, resources };
}

function decode(bytes: Uint8Array): string {
  return new TextDecoder('utf-8').decode(bytes);
}

/** The first `maxBytes` bytes; a link here is a file the user chose itself. */
async function readBytes(services: ResourceServices, path: string, maxBytes: number) {
  const info = await services.files.lstat(path);
  if (!info || info.isDirectory) throw invalidArgument('Resource path is not a readable file.', { path });
  const bytes = await services.files.read(path, maxBytes + 1);
  return { bytes: bytes.slice(0, maxBytes), truncated: bytes.length > maxBytes };
}

export async function readText(services: ResourceServices, raw: unknown) {
  const input = inputOf(raw);
  const path = requestPath(input);
  if (!(await coveringGrant(services, path, false))) throw needsChoice(CHOOSE_FILE, path);
  const maxBytes = clampNumber(input.maxBytes, 1, EXTENSION_RESOURCE_MAX_READ_BYTES, EXTENSION_RESOURCE_DEFAULT_READ_BYTES);
  const { bytes, truncated } = await readBytes(services, path, maxBytes);
  return { path, name: baseName(path), text: decode(bytes), bytesRead: bytes.length, truncated };
}

export async function readJson(services: ResourceServices, raw: unknown) {
  const read = await readText(services, raw);
  try {
    return { ...read, json: JSON.parse(read.text) as unknown };
  } catch {
    throw invalidArgument('Selected file does not contain valid JSON.', { path: read.path });
  }
}

export async function listFolder(services: ResourceServices, raw: unknown) {
  const input = inputOf(raw);
  const root = requestPath(input);
  if (!(await coveringGrant(services, root, true))) throw needsChoice(CHOOSE_FOLDER, root);
  const maxEntries = clampNumber(input.maxEntries, 1, RESOURCE_LIST_MAX_ENTRIES, RESOURCE_LIST_DEFAULT_ENTRIES);
  const entries: Record<string, unknown>[] = [];
  const folders = [root];
  let truncated = false;
  while (folders.length > 0 && !truncated) {
    const folder = folders.shift()!;
    for (const entry of await services.files.readDir(folder)) {
      if (entries.length >= maxEntries) {
        truncated = true;
        break;
      }
      const path = `${folder === '/' ? '' : folder}/${entry.name}`;
      const kind = entry.isSymlink ? 'symlink' : entry.isDirectory ? 'folder' : 'file';
      const info = kind === 'symlink' ? null : await services.files.lstat(path);
      entries.push({
        path,
        relativePath: path.slice(root.length + 1),
        name: entry.name,
        kind,
        extension: kind === 'file' ? (fileExtension(entry.name) ?? null) : null,
        sizeBytes: kind === 'file' ? (info?.size ?? null) : null,
        modifiedAt: info?.modifiedAt ?? null,
      });
      // Links are listed, never followed.
      if (kind === 'folder' && input.recursive === true) folders.push(path);
    }
  }
  return { path: root, name: baseName(root), entries, truncated };
}

function checkedSize(text: string) {
  const bytes = new TextEncoder().encode(text).length;
  if (bytes > EXTENSION_RESOURCE_MAX_WRITE_BYTES) {
    throw invalidArgument('Extension files can be up to 2 MB.', { bytes, maxBytes: EXTENSION_RESOURCE_MAX_WRITE_BYTES });
  }
  return bytes;
}

function jsonText(input: Record<string, unknown>): string {
  const value = input.value !== undefined ? input.value : input.data;
  if (value === undefined) throw invalidArgument('JSON files need a value.', { field: 'value' });
  const indent = input.pretty === false ? 0 : clampNumber(input.pretty === true ? 2 : input.pretty, 0, 4, 2);
  return JSON.stringify(value, null, indent);
}

async function writeInto(services: ResourceServices, input: Record<string, unknown>, text: string) {
  const path = requestPath(input);
  if (!(await coveringGrant(services, path, true))) throw needsChoice(CHOOSE_FOLDER, path);
  const bytes = checkedSize(text);
  const existing = await services.files.lstat(path);
  if (existing?.isDirectory) throw invalidArgument('Resource path is a folder.', { path });
  const parent = path.slice(0, path.lastIndexOf('/')) || '/';
  if (input.createDirs !== false) await services.files.makeFolders(parent);
  await services.files.writeText(path, text);
  await services.grants.add(services.extensionId, [grantFor(path, 'file', services.now().toISOString())]);
  return { path, name: baseName(path), bytesWritten: bytes };
}

export async function writeTextFile(services: ResourceServices, raw: unknown) {
  const input = inputOf(raw);
  if (typeof input.text !== 'string') throw invalidArgument('Text files need text.', { field: 'text' });
  return writeInto(services, input, input.text);
}

export async function writeJsonFile(services: ResourceServices, raw: unknown) {
  const input = inputOf(raw);
  return writeInto(services, input, jsonText(input));
}

export async function removeResource(services: ResourceServices, raw: unknown) {
  const input = inputOf(raw);
  const path = requestPath(input);
  if (!(await coveringGrant(services, path, true))) throw needsChoice(CHOOSE_FOLDER, path);
  if (!(await services.files.lstat(path))) return { path, removed: false };
  await services.files.remove(path, input.recursive === true);
  await services.grants.drop(services.extensionId, path);
  return { path, removed: true };
}

/** Opens the save dialog and writes the text where the user chose. */
export async function saveResource(services: ResourceServices, raw: unknown, format: 'text' | 'json') {
  const input = isPlainObject(raw) ? raw : {};
  const text = format === 'json' ? jsonText(input) : typeof input.text === 'string' ? input.text : null;
  if (text === null) throw invalidArgument('Text files need text.', { field: 'text' });
  checkedSize(text);
  const filters = readFilters(input.filters);
  const chosen = await services.files.save({
    ...(typeof input.title === 'string' ? { title: input.title } : {}),
    ...(typeof input.defaultPath === 'string' ? { defaultPath: input.defaultPath } : {}),
    ...(filters ? { filters } : {}),
  });
  if (!chosen) return { cancelled: true, resource: null };
  const grant = grantFor(chosen, 'file', services.now().toISOString());
  await services.files.writeText(grant.path, text);
  await services.grants.add(services.extensionId, [grant]);
  return { cancelled: false, resource: grant };
}

const OCR: Record<string, boolean | undefined> = { on: true, off: false, auto: undefined };

export async function extractText(services: ResourceServices, raw: unknown) {
  const input = inputOf(raw);
  const path = requestPath(input);
  const grant = await coveringGrant(services, path, false);
  if (!grant) throw needsChoice(CHOOSE_DOCUMENT, path);
  const extension = fileExtension(baseName(path));
  const kind = input.kind === 'text' || input.kind === 'pdf' ? input.kind : extension === 'pdf' ? 'pdf' : 'text';
  const maxChars = clampNumber(input.maxChars, 1, EXTENSION_DOCUMENT_MAX_EXTRACT_CHARS, EXTENSION_DOCUMENT_MAX_EXTRACT_CHARS);
  const base = { path, name: baseName(path), kind };
  if (kind === 'text') {
    const maxBytes = clampNumber(input.maxBytes, 1, EXTENSION_RESOURCE_MAX_READ_BYTES, EXTENSION_RESOURCE_DEFAULT_READ_BYTES);
    const read = await readBytes(services, path, maxBytes);
    const whole = decode(read.bytes);
    const text = whole.slice(0, maxChars);
    const truncated = read.truncated || text.length < whole.length;
    return { ...base, text, chars: text.length, bytesRead: read.bytes.length, pageCount: null, truncated, warnings: truncated ? [SHORTENED_TEXT] : [], metadata: {} };
  }
  const answer = await services.files.parsePdf({
    path,
    action: 'parse',
    outputFormat: 'text',
    ...(typeof input.targetPages === 'string' ? { targetPages: input.targetPages } : {}),
    ...(input.maxPages !== undefined ? { maxPages: clampNumber(input.maxPages, 1, 1_000, 1_000) } : {}),
    ...(typeof input.ocr === 'string' && OCR[input.ocr] !== undefined ? { ocrEnabled: OCR[input.ocr] } : {}),
    maxInlineChars: maxChars,
    workspaceRoot: grant.kind === 'folder' ? grant.path : path.slice(0, path.lastIndexOf('/')) || '/',
  });
  if (!answer.success) throw new ExtensionApiError('UNAVAILABLE', answer.output.trim() || 'This document could not be read.', { path });
  const metadata = (isPlainObject(answer.metadata?.pdf_parse) ? answer.metadata.pdf_parse : (answer.metadata ?? {})) as Record<string, unknown>;
  const truncated = metadata.truncated === true;
  return {
    ...base,
    text: answer.output,
    chars: answer.output.length,
    bytesRead: null,
    pageCount: typeof metadata.page_count === 'number' ? metadata.page_count : null,
    truncated,
    warnings: truncated ? [SHORTENED_PDF] : [],
    metadata,
  };
}
