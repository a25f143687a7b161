// Files sent to and fetched from a remote computer over its channel, in chunks checked against
// their SHA-256.
import { sha256Hex } from '../extensions';
import { createId } from '../data/ids';
import { decodeBase64, encodeBase64 } from '../lib/base64';
import { isJsonRecord } from '../lib/json-record';
import type { RemoteEnvelope } from '../remote-envelopes/relay-commands';
import { joinBytes, type RemoteChannel } from '../remote-computers';

export const UPLOAD_CHUNK_BYTES = 32 * 1024;
export const TRANSFER_TIMEOUT_MS = 120_000;

/** The payload of an answer; throws its message (else `fallback`) for an error or a refusal. */
export function answerPayload(envelope: RemoteEnvelope, fallback: string): Record<string, unknown> {
  const payload = isJsonRecord(envelope.payload) ? envelope.payload : {};
  if (envelope.type === 'error' || payload.ok === false) {
    throw new Error(typeof payload.message === 'string' && payload.message.trim() ? payload.message : fallback);
  }
  return payload;
}

/** The host path the file was saved at. */
export async function uploadFile(channel: RemoteChannel, uploadId: string, name: string, bytes: Uint8Array): Promise<string> {
  const begun = await channel.request('file.upload.begin', { uploadId, name, size: bytes.length }, ['file.upload.accepted']);
  answerPayload(begun, 'Upload failed.');
  let chunkCount = 0;
  for (let offset = 0; offset < bytes.length; offset += UPLOAD_CHUNK_BYTES, chunkCount++) {
    const data = encodeBase64(bytes.subarray(offset, offset + UPLOAD_CHUNK_BYTES));
    await channel.send('file.upload.chunk', { transferId: uploadId, seq: chunkCount, data });
  }
  const result = await channel.request(
    'file.upload.complete',
    { uploadId, chunkCount, sha256: await sha256Hex(bytes) },
    ['file.upload.result'],
    TRANSFER_TIMEOUT_MS,
  );
  const hostPath = answerPayload(result, 'Upload failed.').hostPath;
  if (typeof hostPath !== 'string' || !hostPath) throw new Error('Upload failed.');
  return hostPath;
}

/** The file's name and bytes, whole and intact. */
export async function downloadFile(channel: RemoteChannel, hostPath: string): Promise<{ name: string; bytes: Uint8Array }> {
  const downloadId = createId();
  const chunks = new Map<number, string>();
  let finish: (complete: Record<string, unknown>) => void = () => undefined;
  const completed = new Promise<Record<string, unknown>>((resolve) => (finish = resolve));
  const stop = channel.subscribe((envelope) => {
    const payload = isJsonRecord(envelope.payload) ? envelope.payload : {};
    if (envelope.type === 'file.download.chunk' && payload.transferId === downloadId && typeof payload.data === 'string') {
      chunks.set(Number(payload.seq), payload.data);
    } else if (envelope.type === 'file.download.complete' && payload.downloadId === downloadId) finish(payload);
  });
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const timedOut = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error('The download timed out.')), TRANSFER_TIMEOUT_MS);
    });
    const begun = channel.request('file.download.begin', { downloadId, hostPath }, ['file.download.meta'], TRANSFER_TIMEOUT_MS);
    const meta = answerPayload(await Promise.race([begun, timedOut]), 'The download failed.');
    const complete = answerPayload({ type: 'file.download.complete', payload: await Promise.race([completed, timedOut]) } as RemoteEnvelope, 'The download failed.');
    const count = Number(complete.chunkCount);
    const parts: Uint8Array[] = [];
    for (let seq = 0; seq < count; seq++) {
      const data = chunks.get(seq);
      if (data === undefined) throw new Error(`File transfer is missing chunk ${seq}.`);
      parts.push(decodeBase64(data));
    }
    const bytes = joinBytes(parts);
    if ((await sha256Hex(bytes)) !== complete.sha256) throw new Error('The file did not arrive intact.');
    return { name: typeof meta.name === 'string' && meta.name ? meta.name : 'download', bytes };
  } finally {
    clearTimeout(timer);
    stop();
  }
}
