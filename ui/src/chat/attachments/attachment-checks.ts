// Which files the composer accepts, the per-message limits and the notices it shows.

export const MAX_ATTACHMENTS = 10;
export const MAX_TOTAL_BYTES = 52_428_800;
export const NOTICE_MS = 3_000;

export const TOO_MANY_FILES = 'You can attach up to 10 files.';
export const TOO_LARGE_TOGETHER = 'These files are too large together.';
export const CANNOT_ATTACH = 'This file cannot be attached.';

const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'gif'];
export const ACCEPTED_EXTENSIONS = ['txt', 'md', 'json', 'csv', 'tsv', 'log', ...IMAGE_EXTENSIONS];
const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'];

/** What the checks need of a file. */
export interface CandidateFile {
  name: string;
  /** The MIME type, "" when unknown. */
  type: string;
}

/** The lower-cased extension without the dot, "" when the name has none. */
export function fileExtension(name: string): string {
  const base = name.slice(name.lastIndexOf('/') + 1);
  const dot = base.lastIndexOf('.');
  return dot > 0 ? base.slice(dot + 1).toLowerCase() : '';
}

export function isAcceptedFile({ name, type }: CandidateFile): boolean {
  if (ACCEPTED_EXTENSIONS.includes(fileExtension(name))) return true;
  const mime = type.toLowerCase();
  return IMAGE_TYPES.includes(mime) || mime.startsWith('text/') || mime === 'application/json';
}

export function isImageFile({ name, type }: CandidateFile): boolean {
  return type.toLowerCase().startsWith('image/') || IMAGE_EXTENSIONS.includes(fileExtension(name));
}

/** The one notice naming the refused files' extensions, null when none is refused. */
export function unsupportedNotice(refused: readonly CandidateFile[]): string | null {
  if (refused.length === 0) return null;
  const extensions = new Set(refused.map((file) => fileExtension(file.name)));
  const labels = [...extensions].map((ext) => (ext ? `.${ext}` : 'file format'));
  if (labels.length === 1) return `${labels[0]} is not supported`;
  const listed = `${labels.slice(0, -1).join(', ')} and ${labels[labels.length - 1]}`;
  return `${listed} file are not supported`;
}

/** Why the new files cannot join the message's attachments, null when they can. */
export function limitNotice(
  existingSizes: readonly number[],
  newSizes: readonly number[],
): string | null {
  if (existingSizes.length + newSizes.length > MAX_ATTACHMENTS) return TOO_MANY_FILES;
  if (exceedsTotal([...existingSizes, ...newSizes])) return TOO_LARGE_TOGETHER;
  return null;
}

export function exceedsTotal(sizes: readonly number[]): boolean {
  return sizes.reduce((sum, size) => sum + size, 0) > MAX_TOTAL_BYTES;
}

export function progressText(index: number, count: number): string {
  return count === 1 ? 'Adding file...' : `Adding ${index} of ${count} files...`;
}

/** Name and type of a pasted image that came without a name. */
export function pastedImageFile(type: string): CandidateFile {
  const mime = type === '' ? 'image/jpeg' : type;
  const ext = { 'image/png': 'png', 'image/webp': 'webp', 'image/gif': 'gif' }[mime] ?? 'jpg';
  return { name: `Pasted image.${ext}`, type: mime };
}

function unquote(line: string): string {
  const quoted = /^(["'])(.*)\1$/.exec(line);
  return quoted?.[2] ?? line;
}

/** The paths in dropped or pasted text: file:// URIs or absolute paths, one a line. */
export function pathsFromText(text: string): string[] {
  const paths: string[] = [];
  for (const raw of text.split(/\r\n|\r|\n/)) {
    const line = unquote(raw.trim());
    if (line === '' || line.startsWith('#')) continue;
    if (line.startsWith('file://')) {
      try {
        paths.push(decodeURIComponent(new URL(line).pathname));
      } catch {
        continue;
      }
    } else if (line.startsWith('/')) paths.push(line);
  }
  return paths;
}
