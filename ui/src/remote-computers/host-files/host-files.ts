// The requests only linked desktops may make of this computer: the hello, browsing the shared
// folders, asking for another one, and sending files to and from it. Every path a request names
// is resolved with its links followed before it is checked against the client's grants.
import { sha256Hex } from '../../extensions';
import { decodeBase64, encodeBase64 } from '../../lib/base64';
import { errorMessage } from '../../lib/backend';
import { ClientTurns } from './client-turns';
import type { FolderGrant } from './folder-grants';
import type { HostFileSystem } from './host-file-system';
import {
  UPLOADS_FOLDER_NAME,
  baseName,
  cleanUploadName,
  isInsideFolder,
  normalizeHostPath,
  numberedName,
  parentOf,
  uploadDayFolder,
} from './host-paths';

export const MAX_TRANSFER_BYTES = 64 * 1024 * 1024;
export const MAX_UPLOAD_CHUNK_BYTES = 64 * 1024;
export const DOWNLOAD_CHUNK_BYTES = 32 * 1024;
/** Uploads a client may have open, and downloads it may have running or waiting. */
export const MAX_OPEN_TRANSFERS = 4;
export const HOST_CAPABILITIES = ['workspace.full', 'fs.browse', 'fs.grants', 'file.upload', 'file.download'];
export const DECLINED_MESSAGE = 'The host computer declined access to this folder.';

export type HostPlatform = 'macos' | 'windows' | 'linux' | 'unknown';

export interface HostFilePorts {
  fs: HostFileSystem;
  grants(): Promise<FolderGrant[]>;
  addGrant(grant: FolderGrant): Promise<void>;
  /** Asks the user in the window; false when declined or unanswered. */
  askForFolder(input: { clientDeviceId: string; clientName: string; path: string }): Promise<boolean>;
  clientName(deviceId: string): Promise<string>;
  platform(): HostPlatform;
  now(): Date;
}

type Payload = Record<string, unknown>;
type Answer = (type: string, payload: unknown) => void;

interface Root {
  name: string;
  path: string;
  kind: 'folder';
  readable: boolean;
  isGrantedRoot: true;
}

interface Upload {
  destinationPath: string;
  chunks: Map<number, string>;
  received: number;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const NOT_STARTED = 'The upload could not be started.';
const refused = (error: string, message: string, extra: Payload = {}): Payload => ({ ok: false, ...extra, error, message });

export class HostFiles {
  /** Each client's open uploads by upload id. */
  private readonly uploads = new Map<string, Map<string, Upload>>();
  /** Upload targets handed out and not yet written, so two uploads never share one. */
  private readonly reserved = new Set<string>();
  /** A client's downloads are read and sent one after another, so it holds one file at a time. */
  private readonly downloads = new ClientTurns(MAX_OPEN_TRANSFERS);

  constructor(private readonly ports: HostFilePorts) {}

  /** Answers one request of a linked desktop; request types it does not know are ignored. */
  async answer(type: string, deviceId: string, payload: Payload, answer: Answer): Promise<void> {
    switch (type) {
      case 'client.hello':
        return this.hello(payload, answer);
      case 'fs.roots':
        return answer('fs.roots.result', { roots: await this.roots(deviceId) });
      case 'fs.browse':
        return answer('fs.browse.result', await this.browse(deviceId, payload));
      case 'fs.grant.request':
        return answer('fs.grant.result', await this.grant(deviceId, payload));
      case 'file.upload.begin':
        return answer('file.upload.accepted', await this.beginUpload(deviceId, payload));
      case 'file.upload.chunk': {
        const refusal = this.uploadChunk(deviceId, payload);
        if (refusal) answer('file.upload.result', refusal);
        return;
      }
      case 'file.upload.complete':
        return answer('file.upload.result', await this.completeUpload(deviceId, payload));
      case 'file.download.begin': {
        const turn = this.downloads.offer(deviceId, () => this.download(deviceId, payload, answer));
        if (turn) return turn;
        const message = 'Too many downloads from the host computer are waiting. Wait for one to finish and try again.';
        return answer('file.download.meta', refused('busy', message, { downloadId: text(payload.downloadId) }));
      }
    }
  }

  /** Drops what a client left unfinished, once its link ended. */
  forget(deviceId: string): void {
    for (const uploadId of [...(this.uploads.get(deviceId)?.keys() ?? [])]) this.dropUpload(deviceId, uploadId);
    this.downloads.letGo(deviceId);
  }

  private hello(payload: Payload, answer: Answer): void {
    const valid =
      (payload.clientKind === 'desktop' || payload.clientKind === 'mobile') &&
      Number.isInteger(payload.protocolVersion) &&
      typeof payload.clientName === 'string' &&
      Array.isArray(payload.capabilities);
    if (!valid) {
      answer('error', { code: 'invalid_hello', message: 'The connection request was not valid.' });
      return;
    }
    answer('host.hello', {
      protocolVersion: 1,
      hostName: 'This computer',
      platform: this.ports.platform(),
      capabilities: HOST_CAPABILITIES,
      workspace: { kind: 'personal' },
    });
  }

  private async uploadsFolder(): Promise<string> {
    return `${normalizeHostPath(await this.ports.fs.homeDir()) ?? ''}/${UPLOADS_FOLDER_NAME}`;
  }

  /** The client's granted folders and the uploads folder, as written and as they really are. */
  private async grantedFolders(deviceId: string): Promise<{ path: string; real: string | null }[]> {
    const paths = (await this.ports.grants())
      .filter((grant) => grant.clientDeviceId === deviceId)
      .map((grant) => grant.path);
    const all = [...new Set([...paths, await this.uploadsFolder()])];
    return Promise.all(all.map(async (path) => ({ path, real: await this.ports.fs.realPath(path) })));
  }

  private async roots(deviceId: string): Promise<Root[]> {
    const folders = await this.grantedFolders(deviceId);
    return Promise.all(
      folders.map(async ({ path, real }) => ({
        name: baseName(path),
        path,
        kind: 'folder' as const,
        readable: real !== null && (await this.ports.fs.stat(real))?.isDirectory === true,
        isGrantedRoot: true as const,
      })),
    );
  }

  /**
   * Where a named path really is and the granted folder holding it; "outside" when neither the
   * path as written nor its real location lies in a granted folder, "missing" when nothing is there.
   */
  private async locate(deviceId: string, value: unknown): Promise<'outside' | 'missing' | { real: string; root: string }> {
    const path = normalizeHostPath(value);
    if (!path) return 'outside';
    const folders = await this.grantedFolders(deviceId);
    if (!folders.some((folder) => isInsideFolder(path, folder.path) || (folder.real && isInsideFolder(path, folder.real)))) {
      return 'outside';
    }
    const real = await this.ports.fs.realPath(path);
    if (!real) return 'missing';
    const holding = folders.find((folder) => folder.real && isInsideFolder(real, folder.real));
    return holding?.real ? { real, root: holding.real } : 'outside';
  }

  private async browse(deviceId: string, payload: Payload): Promise<Payload> {
    if (!text(payload.path).trim()) return refused('not_found', 'Enter a folder path.');
    const place = await this.locate(deviceId, payload.path);
    if (place === 'outside') return refused('folder_not_granted', "This folder hasn't been shared with this computer.");
    if (place === 'missing') return refused('not_found', 'This folder no longer exists.');
    try {
      const { fs } = this.ports;
      if ((await fs.stat(place.real))?.isDirectory !== true) return refused('not_found', 'This folder no longer exists.');
      const listed = (await fs.readDir(place.real)).filter((entry) => !entry.name.startsWith('.'));
      const entries = await Promise.all(
        listed.map(async (entry) => {
          const path = place.real === '/' ? `/${entry.name}` : `${place.real}/${entry.name}`;
          const folder = entry.isSymlink ? (await fs.stat(path))?.isDirectory === true : entry.isDirectory;
          return { name: entry.name, path, kind: folder ? ('folder' as const) : ('file' as const), readable: true };
        }),
      );
      entries.sort((a, b) => (a.kind === b.kind ? a.name.localeCompare(b.name) : a.kind === 'folder' ? -1 : 1));
      return { ok: true, path: place.real, parentPath: place.real === place.root ? null : parentOf(place.real), entries };
    } catch (error) {
      return refused('host_error', errorMessage(error).trim() || 'The folder could not be read.');
    }
  }

  private async grant(deviceId: string, payload: Payload): Promise<Payload> {
    const notFound = refused('denied', 'This folder could not be found.');
    const path = normalizeHostPath(payload.path);
    const real = path && (await this.ports.fs.realPath(path));
    if (!real || (await this.ports.fs.stat(real))?.isDirectory !== true) return notFound;
    const root = { name: baseName(real), path: real, kind: 'folder', readable: true, isGrantedRoot: true };
    const folders = await this.grantedFolders(deviceId);
    if (folders.some((folder) => folder.real && isInsideFolder(real, folder.real))) return { ok: true, root };
    const clientName = await this.ports.clientName(deviceId);
    if (!(await this.ports.askForFolder({ clientDeviceId: deviceId, clientName, path: real }))) {
      return refused('denied', DECLINED_MESSAGE);
    }
    await this.ports.addGrant({ clientDeviceId: deviceId, path: real, createdAt: this.ports.now().getTime() });
    return { ok: true, root };
  }

  private async beginUpload(deviceId: string, payload: Payload): Promise<Payload> {
    const uploadId = text(payload.uploadId);
    const { size } = payload;
    if (typeof size !== 'number' || !Number.isFinite(size) || size < 0 || size > MAX_TRANSFER_BYTES) {
      return refused('too_large', 'This file is too large to send to the host computer.', { uploadId });
    }
    const open = this.uploads.get(deviceId) ?? new Map<string, Upload>();
    if (!open.has(uploadId) && open.size >= MAX_OPEN_TRANSFERS) {
      const message = 'Too many files are being sent to the host computer at once. Wait for one to finish and try again.';
      return refused('busy', message, { uploadId });
    }
    // Taken before the target is found, so begins that arrive together cannot pass the limit.
    this.dropUpload(deviceId, uploadId);
    const upload: Upload = { destinationPath: '', chunks: new Map(), received: 0 };
    this.uploads.set(deviceId, open.set(uploadId, upload));
    const current = () => this.uploads.get(deviceId)?.get(uploadId) === upload;
    let destinationPath: string;
    try {
      destinationPath = await this.freeTarget(text(payload.name));
    } catch (error) {
      if (current()) this.dropUpload(deviceId, uploadId);
      return refused('host_error', errorMessage(error).trim() || NOT_STARTED, { uploadId });
    }
    // Dropped meanwhile: the client went away or began the upload again.
    if (!current()) return refused('host_error', NOT_STARTED, { uploadId });
    upload.destinationPath = destinationPath;
    this.reserved.add(destinationPath);
    return { ok: true, uploadId, destinationPath };
  }

  /** A free place for a file of that name in today's uploads folder, which is made if missing. */
  private async freeTarget(name: string): Promise<string> {
    const { fs } = this.ports;
    const dayFolder = `${await this.uploadsFolder()}/${uploadDayFolder(this.ports.now())}`;
    await fs.makeDir(dayFolder);
    const clean = cleanUploadName(name);
    let destinationPath = `${dayFolder}/${clean}`;
    for (let counter = 2; this.reserved.has(destinationPath) || (await fs.stat(destinationPath)); counter++) {
      destinationPath = `${dayFolder}/${numberedName(clean, counter)}`;
    }
    return destinationPath;
  }

  private dropUpload(deviceId: string, uploadId: string): void {
    const open = this.uploads.get(deviceId);
    const upload = open?.get(uploadId);
    if (!open || !upload) return;
    open.delete(uploadId);
    if (open.size === 0) this.uploads.delete(deviceId);
    this.reserved.delete(upload.destinationPath);
  }

  /** Null while the upload goes on; a refusal once a chunk or the whole grew too large. */
  private uploadChunk(deviceId: string, payload: Payload): Payload | null {
    const uploadId = text(payload.transferId);
    const upload = this.uploads.get(deviceId)?.get(uploadId);
    if (!upload || typeof payload.data !== 'string' || !Number.isInteger(payload.seq)) return null;
    const bytes = decodedLength(payload.data);
    upload.received += bytes;
    upload.chunks.set(payload.seq as number, payload.data);
    if (bytes > MAX_UPLOAD_CHUNK_BYTES || upload.received > MAX_TRANSFER_BYTES) {
      this.dropUpload(deviceId, uploadId);
      return refused('host_error', 'The upload exceeded its declared size.', { uploadId });
    }
    return null;
  }

  private async completeUpload(deviceId: string, payload: Payload): Promise<Payload> {
    const uploadId = text(payload.uploadId);
    const upload = this.uploads.get(deviceId)?.get(uploadId);
    if (!upload?.destinationPath) return refused('incomplete', 'The upload was interrupted. Send the file again.', { uploadId });
    this.dropUpload(deviceId, uploadId);
    const mismatch = refused('checksum_mismatch', 'The file did not arrive intact. Send it again.', { uploadId });
    const count = payload.chunkCount;
    if (typeof count !== 'number' || count !== upload.chunks.size) return mismatch;
    let bytes: Uint8Array;
    try {
      const parts = Array.from({ length: count }, (_, seq) => {
        const data = upload.chunks.get(seq);
        if (data === undefined) throw new Error('missing chunk');
        return decodeBase64(data);
      });
      bytes = joinBytes(parts);
    } catch {
      return mismatch;
    }
    if (bytes.length > MAX_TRANSFER_BYTES || (await sha256Hex(bytes)) !== payload.sha256) return mismatch;
    try {
      await this.ports.fs.writeNewFile(upload.destinationPath, bytes);
    } catch (error) {
      return refused('host_error', errorMessage(error).trim() || 'The file could not be saved.', { uploadId });
    }
    return { ok: true, uploadId, hostPath: upload.destinationPath };
  }

  private async download(deviceId: string, payload: Payload, answer: Answer): Promise<void> {
    const downloadId = text(payload.downloadId);
    const meta = (body: Payload) => answer('file.download.meta', body);
    const place = await this.locate(deviceId, payload.hostPath);
    if (place === 'outside') {
      return meta(refused('folder_not_granted', "This file isn't in a folder shared with this computer.", { downloadId }));
    }
    const missing = refused('not_found', 'This file no longer exists on the host computer.', { downloadId });
    if (place === 'missing') return meta(missing);
    const { fs } = this.ports;
    let bytes: Uint8Array;
    try {
      const info = await fs.stat(place.real);
      if (!info?.isFile) return meta(missing);
      if (info.size > MAX_TRANSFER_BYTES) {
        return meta(refused('too_large', 'This file is too large to download from the host computer.', { downloadId }));
      }
      bytes = await fs.readFile(place.real);
    } catch (error) {
      return meta(refused('host_error', errorMessage(error).trim() || 'The file could not be read.', { downloadId }));
    }
    if (bytes.length > MAX_TRANSFER_BYTES) {
      return meta(refused('too_large', 'This file is too large to download from the host computer.', { downloadId }));
    }
    meta({ ok: true, downloadId, name: baseName(place.real), size: bytes.length });
    let seq = 0;
    for (let offset = 0; offset < bytes.length; offset += DOWNLOAD_CHUNK_BYTES, seq++) {
      const data = encodeBase64(bytes.subarray(offset, offset + DOWNLOAD_CHUNK_BYTES));
      answer('file.download.chunk', { transferId: downloadId, seq, data });
    }
    answer('file.download.complete', { ok: true, downloadId, chunkCount: seq, sha256: await sha256Hex(bytes) });
  }
}

/** The bytes a base64 text stands for, counted without decoding it. */
function decodedLength(data: string): number {
  const padding = data.endsWith('==') ? 2 : data.endsWith('=') ? 1 : 0;
  return Math.floor((data.length * 3) / 4) - padding;
}

export function joinBytes(parts: readonly Uint8Array[]): Uint8Array {
  const joined = new Uint8Array(parts.reduce((total, part) => total + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    joined.set(part, offset);
    offset += part.length;
  }
  return joined;
}
