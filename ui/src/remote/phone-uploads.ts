// Files a phone sends in chunks before the turn that names them: checked against the declared
// kind, size and digest, stored as chat attachments, and claimed once by that phone's turn. A
// stored copy that no turn takes is removed again.
import type { NewMessageAttachment } from '../data/message-attachments';
import { decodeBase64, encodeBase64 } from '../lib/base64';
import { errorMessage } from '../lib/backend';
import { attachmentSummary } from '../remote-envelopes/phone-forms';

export const MAX_UPLOAD_BYTES = 50 * 1024 * 1024;
/** Uploads one device may have open at a time. */
export const MAX_OPEN_UPLOADS = 4;
/** Stored uploads one device may keep waiting for its turn: as many as one message may carry. */
export const MAX_WAITING_UPLOADS = 10;
const IMAGE_TYPES = new Set(['image/png', 'image/jpeg', 'image/webp', 'image/gif']);
const TEXT_TYPES = new Set(['text/plain', 'text/markdown', 'text/csv', 'text/tab-separated-values', 'application/json']);
const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'webp', 'gif']);
const TEXT_EXTENSIONS = new Set(['txt', 'md', 'json', 'csv', 'tsv', 'log']);

export type UploadKind = 'text' | 'image';

/** Where whole uploads are kept. */
export interface UploadCopies {
  /** Stores an upload's bytes (base64) as a chat attachment of that kind. */
  store(input: {
    kind: UploadKind;
    filename: string;
    mimeType: string | null;
    data: string;
  }): Promise<NewMessageAttachment>;
  /** Removes stored copies; one that cannot be removed is left behind, and this never fails. */
  remove(storagePaths: readonly string[]): Promise<void>;
  /** The ids among these that a stored message has as its attachment. */
  taken(ids: readonly string[]): Promise<ReadonlySet<string>>;
}

/** The chunks an upload may come in: one per KiB of its size, and 16 however small it is. */
export function maxUploadChunks(size: number): number {
  return Math.max(16, Math.ceil(size / 1024));
}

interface Upload {
  kind: UploadKind;
  name: string;
  mimeType: string | null;
  size: number;
  chunks: Map<number, string>;
  received: number;
}

type Answer = Record<string, unknown>;
const refused = (uploadId: string, error: string, message: string): Answer => ({ ok: false, uploadId, error, message });
const INCOMPLETE = 'The upload was interrupted. Attach the file again.';
const NOT_INTACT = 'The file did not arrive intact. Attach it again.';

/** Whether a file of that kind, MIME type and name may be attached. */
export function uploadTypeFits(kind: UploadKind, mimeType: string | null, name: string): boolean {
  const dot = name.lastIndexOf('.');
  const extension = dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
  if (mimeType) {
    const fits = kind === 'image' ? IMAGE_TYPES.has(mimeType) : mimeType.startsWith('text/') || TEXT_TYPES.has(mimeType);
    if (!fits) return false;
  }
  if (!extension) return Boolean(mimeType);
  return IMAGE_EXTENSIONS.has(extension) || (kind === 'text' && TEXT_EXTENSIONS.has(extension));
}

async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>);
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

export class PhoneUploads {
  /** Each device's open uploads by upload id. */
  private readonly uploads = new Map<string, Map<string, Upload>>();
  /** Each device's stored uploads that no turn has taken yet by upload id, oldest first. */
  private readonly waiting = new Map<string, Map<string, NewMessageAttachment>>();

  constructor(private readonly copies: UploadCopies) {}

  /** The answer to a begin; null when it is ignored. */
  begin(deviceId: string, payload: Record<string, unknown>): Answer | null {
    const uploadId = typeof payload.uploadId === 'string' ? payload.uploadId : '';
    const kind = payload.kind === 'text' || payload.kind === 'image' ? payload.kind : null;
    const name = typeof payload.name === 'string' ? payload.name : '';
    if (!uploadId || !kind || !name) return null;
    const size = typeof payload.size === 'number' && Number.isFinite(payload.size) ? payload.size : 0;
    const mimeType = typeof payload.mimeType === 'string' && payload.mimeType !== '' ? payload.mimeType : null;
    if (size <= 0) return refused(uploadId, 'empty', 'This file is empty.');
    if (size > MAX_UPLOAD_BYTES) return refused(uploadId, 'too_large', 'This file is too large to attach.');
    if (!uploadTypeFits(kind, mimeType, name)) {
      const message = kind === 'image' ? 'This image type is not supported.' : 'This file type is not supported.';
      return refused(uploadId, 'unsupported_type', message);
    }
    const open = this.uploads.get(deviceId) ?? new Map<string, Upload>();
    if (!open.has(uploadId) && open.size >= MAX_OPEN_UPLOADS) {
      return refused(uploadId, 'busy', 'Too many files are being attached at once. Wait for one to finish and try again.');
    }
    this.uploads.set(deviceId, open.set(uploadId, { kind, name, mimeType, size, chunks: new Map(), received: 0 }));
    return { ok: true, uploadId };
  }

  /**
   * Null while the upload goes on; a "too_large" result once it outgrew what it declared, and a
   * "checksum_mismatch" one for a chunk number that its size does not allow.
   */
  chunk(deviceId: string, payload: Record<string, unknown>): Answer | null {
    const uploadId = typeof payload.uploadId === 'string' ? payload.uploadId : '';
    const upload = this.uploads.get(deviceId)?.get(uploadId);
    if (!upload || typeof payload.data !== 'string') return null;
    const seq = Number.isInteger(payload.seq) ? (payload.seq as number) : -1;
    if (seq < 0 || seq >= maxUploadChunks(upload.size)) {
      this.drop(deviceId, uploadId);
      return refused(uploadId, 'checksum_mismatch', NOT_INTACT);
    }
    upload.received += Math.ceil((payload.data.length * 3) / 4);
    upload.chunks.set(seq, payload.data);
    if (upload.received > upload.size + 4 || upload.received > MAX_UPLOAD_BYTES) {
      this.drop(deviceId, uploadId);
      return refused(uploadId, 'too_large', 'This file is too large to attach.');
    }
    return null;
  }

  async complete(deviceId: string, payload: Record<string, unknown>): Promise<Answer> {
    const uploadId = typeof payload.uploadId === 'string' ? payload.uploadId : '';
    const upload = this.uploads.get(deviceId)?.get(uploadId);
    this.drop(deviceId, uploadId);
    if (!upload || payload.chunkCount !== upload.chunks.size) return refused(uploadId, 'incomplete', INCOMPLETE);
    const ordered = [...upload.chunks.entries()].sort(([a], [b]) => a - b);
    let bytes: Uint8Array;
    try {
      const parts = ordered.map(([, data]) => decodeBase64(data));
      bytes = new Uint8Array(parts.reduce((total, part) => total + part.length, 0));
      let offset = 0;
      for (const part of parts) {
        bytes.set(part, offset);
        offset += part.length;
      }
    } catch {
      return refused(uploadId, 'checksum_mismatch', NOT_INTACT);
    }
    if (bytes.length !== upload.size || (await sha256Hex(bytes)) !== payload.sha256) {
      return refused(uploadId, 'checksum_mismatch', NOT_INTACT);
    }
    let attachment: NewMessageAttachment;
    try {
      attachment = await this.copies.store({
        kind: upload.kind,
        filename: upload.name,
        mimeType: upload.mimeType,
        data: encodeBase64(bytes),
      });
    } catch (error) {
      return refused(uploadId, 'host_error', errorMessage(error).trim() || 'This file could not be attached.');
    }
    await this.keep(deviceId, uploadId, attachment);
    return {
      ok: true,
      uploadId,
      attachment: attachmentSummary(attachment),
      turnAttachment: { uploadId, id: attachment.id },
    };
  }

  /** The stored attachments a turn names, taken once; null when any is not this device's. */
  claim(deviceId: string, refs: readonly { uploadId: string; id: string }[]): NewMessageAttachment[] | null {
    const waiting = this.waiting.get(deviceId);
    const found = refs.map((ref) => {
      const attachment = waiting?.get(ref.uploadId);
      return attachment && attachment.id === ref.id ? attachment : null;
    });
    if (found.some((attachment) => attachment === null)) return null;
    for (const ref of refs) waiting?.delete(ref.uploadId);
    if (waiting?.size === 0) this.waiting.delete(deviceId);
    return found as NewMessageAttachment[];
  }

  /** Once a turn ended, removes the copies of what it claimed that no stored message took. */
  async settle(claimed: readonly NewMessageAttachment[]): Promise<void> {
    const byId = new Map(claimed.map((attachment) => [attachment.id, attachment]));
    if (byId.size === 0) return;
    let taken: ReadonlySet<string>;
    try {
      taken = await this.copies.taken([...byId.keys()]);
    } catch {
      // A copy a message may refer to stays.
      return;
    }
    await this.discard([...byId.values()].filter((attachment) => !taken.has(attachment.id)));
  }

  /** Drops what a device left once its link ended: its open uploads and the stored ones no turn took. */
  forget(deviceId: string): Promise<void> {
    this.uploads.delete(deviceId);
    const waiting = [...(this.waiting.get(deviceId)?.values() ?? [])];
    this.waiting.delete(deviceId);
    return this.discard(waiting);
  }

  clear(): Promise<void> {
    this.uploads.clear();
    const waiting = [...this.waiting.values()].flatMap((uploads) => [...uploads.values()]);
    this.waiting.clear();
    return this.discard(waiting);
  }

  /** Keeps a stored upload for its turn, in place of one of the same id; the oldest go past the bound. */
  private keep(deviceId: string, uploadId: string, attachment: NewMessageAttachment): Promise<void> {
    const waiting = this.waiting.get(deviceId) ?? new Map<string, NewMessageAttachment>();
    const replaced = waiting.get(uploadId);
    const dropped = replaced ? [replaced] : [];
    waiting.delete(uploadId);
    this.waiting.set(deviceId, waiting.set(uploadId, attachment));
    for (const [id, oldest] of waiting) {
      if (waiting.size <= MAX_WAITING_UPLOADS) break;
      waiting.delete(id);
      dropped.push(oldest);
    }
    return this.discard(dropped);
  }

  private async discard(attachments: readonly NewMessageAttachment[]): Promise<void> {
    if (attachments.length > 0) await this.copies.remove(attachments.map((attachment) => attachment.storagePath));
  }

  private drop(deviceId: string, uploadId: string): void {
    const open = this.uploads.get(deviceId);
    open?.delete(uploadId);
    if (open?.size === 0) this.uploads.delete(deviceId);
  }
}
