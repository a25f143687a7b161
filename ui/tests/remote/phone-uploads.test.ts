// Attachments a phone linked over a secure session sends to a running host, stored on a
// temporary folder, and what it may keep there.
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { PhoneUploads } from '../../src/remote/phone-uploads';
import { storedUploadCopies } from '../../src/remote/upload-copies';
import { handleRemoteRequest, type RemoteRequestDeps } from '../../src/remote/request-handler';
import { attachmentFolder, removeAttachmentFolders } from '../support/attachment-folder';
import { installFakeBridge } from '../support/fake-bridge';
import { linkToHost, until } from '../support/linked-desktop';

const backend = installFakeBridge();
afterEach(removeAttachmentFolders);
afterAll(() => backend.uninstall());

async function phoneOnHost() {
  const attachments = attachmentFolder(backend);
  const uploads = new PhoneUploads(storedUploadCopies);
  const link = await linkToHost(
    (envelope, client, reply) =>
      handleRemoteRequest({ uploads, reply } as unknown as RemoteRequestDeps, envelope, client),
    'mobile',
    (deviceId) => uploads.forget(deviceId),
  );
  const answers = (type: string) =>
    link.received.filter((envelope) => envelope.type === type).map((envelope) => envelope.payload as Record<string, unknown>);
  return { uploads, link, answers, attachments };
}

const begin = (uploadId: string) => ({
  type: 'attachment.upload.begin',
  payload: { uploadId, kind: 'text', name: `${uploadId}.txt`, size: 50 * 1024 * 1024 },
});
const data = btoa('x'.repeat(48 * 1024));
const sha256 = async (text: string) => {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
};
const interrupted = (uploadId: string) => ({
  ok: false,
  uploadId,
  error: 'incomplete',
  message: 'The upload was interrupted. Attach the file again.',
});

describe('attachments a linked phone leaves open', () => {
  it('keeps at most four of a phone open; a finished one makes room', async () => {
    const { link, answers } = await phoneOnHost();
    const ids = Array.from({ length: 100 }, (_, index) => `u${index}`);
    link.sendFrame(ids.map(begin));
    await until(() => answers('attachment.upload.accepted').length === ids.length, 'the answers');
    expect(answers('attachment.upload.accepted')).toEqual([
      ...ids.slice(0, 4).map((uploadId) => ({ ok: true, uploadId })),
      ...ids.slice(4).map((uploadId) => ({
        ok: false,
        uploadId,
        error: 'busy',
        message: 'Too many files are being attached at once. Wait for one to finish and try again.',
      })),
    ]);
    link.sendFrame([
      { type: 'attachment.upload.complete', payload: { uploadId: 'u0', chunkCount: 1, sha256: '' } },
      begin('u100'),
    ]);
    await until(() => answers('attachment.upload.accepted').length === ids.length + 1, 'the next begin');
    expect(answers('attachment.upload.result')).toEqual([interrupted('u0')]);
    expect(answers('attachment.upload.accepted').at(-1)).toEqual({ ok: true, uploadId: 'u100' });
  });

  const ends = [
    ['its link closes', (link: Awaited<ReturnType<typeof phoneOnHost>>['link']) => link.disconnect()],
    ['it is revoked', (link: Awaited<ReturnType<typeof phoneOnHost>>['link']) => link.running.host.disconnectClient(link.client.id)],
  ] as const;

  it.each(ends)('drops the open uploads of a phone when %s', async (_name, end) => {
    const { link, uploads, answers } = await phoneOnHost();
    const ids = ['u0', 'u1', 'u2', 'u3'];
    link.sendFrame(ids.map((uploadId) => ({ ...begin(uploadId), payload: { ...begin(uploadId).payload, size: 48 * 1024 } })));
    await until(() => answers('attachment.upload.accepted').length === ids.length, 'the answers');
    link.sendFrame(ids.map((uploadId) => ({ type: 'attachment.upload.chunk', payload: { uploadId, seq: 0, data } })));
    end(link);
    const digest = await sha256('x'.repeat(48 * 1024));
    for (const uploadId of ids) {
      expect(await uploads.complete(link.client.id, { uploadId, chunkCount: 1, sha256: digest })).toEqual(interrupted(uploadId));
    }
    expect(uploads.begin(link.client.id, begin('u4').payload)).toEqual({ ok: true, uploadId: 'u4' });
  });

  it.each(ends)('removes the stored uploads no turn of a phone took when %s', async (_name, end) => {
    const { link, answers, attachments } = await phoneOnHost();
    const content = 'x'.repeat(48 * 1024);
    const digest = await sha256(content);
    link.sendFrame(
      ['u0', 'u1'].flatMap((uploadId) => [
        { ...begin(uploadId), payload: { ...begin(uploadId).payload, size: content.length } },
        { type: 'attachment.upload.chunk', payload: { uploadId, seq: 0, data } },
        { type: 'attachment.upload.complete', payload: { uploadId, chunkCount: 1, sha256: digest } },
      ]),
    );
    await until(() => answers('attachment.upload.result').length === 2, 'the stored uploads');
    expect(attachments.files()).toEqual(['att-u0.txt/u0.txt', 'att-u1.txt/u1.txt']);
    end(link);
    await until(() => attachments.files().length === 0, 'the stored copies to go');
  });
});
