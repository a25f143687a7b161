// The stored copies of a phone's uploads, on a real temporary folder: kept for the message that
// takes them, removed when nothing does; and the chunks an upload may come in.
import { describe, expect, it } from 'vitest';
import { listConversationAttachments } from '../../src/data/message-attachments';
import { listConversations } from '../../src/data/conversations';
import type { RemoteClient } from '../../src/remote/visibility';
import { done, text } from '../support/scripted-adapter';
import { mobileBinding, otherPhone, phone, setUp, type SetUpOptions } from '../support/remote-requests';

type Phone = ReturnType<typeof setUp>;

const b64 = (content: string) => Buffer.from(content).toString('base64');
async function sha256(content: string) {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(content));
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}
const kindOf = (name: string) => (name.endsWith('.png') ? 'image' : 'text');

/** Uploads `content` as `name` in one chunk; answers the reference a turn names it by. */
async function upload({ ask, sent }: Phone, client: RemoteClient, name: string, content = `content of ${name}`) {
  const uploadId = `up-${name}`;
  await ask(client, 'attachment.upload.begin', { uploadId, kind: kindOf(name), name, size: content.length });
  await ask(client, 'attachment.upload.chunk', { uploadId, seq: 0, data: b64(content) });
  await ask(client, 'attachment.upload.complete', { uploadId, chunkCount: 1, sha256: await sha256(content) });
  expect(sent.at(-1)?.payload).toMatchObject({ ok: true, uploadId });
  return { uploadId, id: `att-${name}` };
}

const GONE = 'One attachment is no longer available. Attach it again.';
const turnErrors = (sent: Phone['sent'], requestId: string) =>
  sent.filter((reply) => reply.requestId === requestId && reply.type === 'turn.error').map((reply) => reply.payload);

describe('stored copies of a phone upload', () => {
  const command: SetUpOptions['runCommand'] = async ({ text: typed }) =>
    typed === '/status' ? { content: 'All quiet here.' } : null;

  it.each([
    ['a turn that stored it with the question keeps it', 'notes.md', 'read this', {}, ['att-notes.md/notes.md']],
    ['an answered command leaves none', 'notes.md', '/status', {}, []],
    ['an agent without a model leaves none', 'notes.md', 'read this', { model: null }, []],
    ['a model that cannot read images leaves none', 'photo.png', 'look', { model: 'text-embedding-3-small' }, []],
  ])('%s', async (_case, name, prompt, agent, left) => {
    const phoneSide = setUp([[text('Read it.'), done()]], undefined, { runCommand: command });
    phoneSide.bots.add('a1', { channel_binding: mobileBinding, ...agent });
    const ref = await upload(phoneSide, phone, name);
    await phoneSide.ask(phone, 'turn.create', { botId: 'a1', prompt, attachments: [ref] }, 't1');
    expect(phoneSide.typesOf('t1')).toEqual(expect.arrayContaining([expect.stringMatching(/^turn\.(complete|error)$/)]));

    expect(phoneSide.attachments.files()).toEqual(left);
    const [conversation] = await listConversations();
    const rows = await listConversationAttachments(conversation!.id);
    expect(rows.map((row) => phoneSide.attachments.nameOf(row.storagePath))).toEqual(left);
  });

  it('removes the uploads a phone never named once it is forgotten, and every one once the relay is cleared', async () => {
    const phoneSide = setUp([]);
    await upload(phoneSide, phone, 'a.txt');
    await upload(phoneSide, phone, 'b.txt');
    await upload(phoneSide, otherPhone, 'c.txt');
    await phoneSide.deps.uploads.forget(phone.deviceId);
    expect(phoneSide.attachments.files()).toEqual(['att-c.txt/c.txt']);
    await phoneSide.deps.uploads.clear();
    expect(phoneSide.attachments.files()).toEqual([]);
  });

  it('keeps ten uploads of a phone waiting for its turn and removes the oldest past them', async () => {
    const phoneSide = setUp([[text('Read them.'), done()]]);
    phoneSide.bots.add('a1', { channel_binding: mobileBinding });
    const names = Array.from({ length: 11 }, (_, index) => `f${String(index).padStart(2, '0')}.txt`);
    const refs = [];
    for (const name of names) refs.push(await upload(phoneSide, phone, name));
    await upload(phoneSide, otherPhone, 'other.txt');
    const kept = [...names.slice(1), 'other.txt'].map((name) => `att-${name}/${name}`);

    expect(phoneSide.attachments.files()).toEqual(kept);
    await phoneSide.ask(phone, 'turn.create', { botId: 'a1', prompt: 'read', attachments: [refs[0]] }, 't0');
    expect(turnErrors(phoneSide.sent, 't0')).toEqual([{ message: GONE }]);
    await phoneSide.ask(phone, 'turn.create', { botId: 'a1', prompt: 'read', attachments: refs.slice(1) }, 't1');
    expect(phoneSide.typesOf('t1')).toContain('turn.complete');
    expect(phoneSide.attachments.files()).toEqual(kept);
  });
});

describe('the chunks of a phone upload', () => {
  const size = 48 * 1024;
  const refusal = { ok: false, uploadId: 'u1', error: 'checksum_mismatch', message: 'The file did not arrive intact. Attach it again.' };

  it.each([
    ['a negative number', -1],
    ['a fraction', 0.5],
    ['not a number', Number.NaN],
    ['a text', '0'],
    ['missing', undefined],
    ['one past a chunk per KiB', 48],
    ['far past the size', 100_000],
  ])('refuses a chunk whose number is %s and drops the upload', async (_case, seq) => {
    const { ask, sent } = setUp([]);
    await ask(phone, 'attachment.upload.begin', { uploadId: 'u1', kind: 'text', name: 'notes.txt', size });
    await ask(phone, 'attachment.upload.chunk', { uploadId: 'u1', seq: 0, data: b64('x') });
    await ask(phone, 'attachment.upload.chunk', { uploadId: 'u1', seq, data: '' }, 'c1');
    expect(sent.filter((reply) => reply.requestId === 'c1')).toEqual([
      { type: 'attachment.upload.result', requestId: 'c1', deviceId: 'phone-1', payload: refusal },
    ]);
    await ask(phone, 'attachment.upload.complete', { uploadId: 'u1', chunkCount: 1, sha256: await sha256('x') });
    expect(sent.at(-1)?.payload).toEqual({
      ok: false,
      uploadId: 'u1',
      error: 'incomplete',
      message: 'The upload was interrupted. Attach the file again.',
    });
  });

  // Each chunk counts as its padded base64, so a phone cuts its file in multiples of three bytes.
  it.each([
    ['just over a KiB', 48 * 1024 + 100, 1026],
    ['three bytes, for a small file', 48, 3],
  ])('assembles an honest upload in chunks of %s byte for byte, in any order', async (_case, length, piece) => {
    const { ask, sent, attachments } = setUp([]);
    const content = Array.from({ length }, (_, index) => String.fromCharCode(32 + ((index * 7) % 95))).join('');
    const chunks = Array.from({ length: Math.ceil(length / piece) }, (_, seq) => ({
      seq,
      data: b64(content.slice(seq * piece, (seq + 1) * piece)),
    }));
    await ask(phone, 'attachment.upload.begin', { uploadId: 'u1', kind: 'text', name: 'long.txt', size: length });
    for (const chunk of [...chunks].reverse()) await ask(phone, 'attachment.upload.chunk', { uploadId: 'u1', ...chunk });
    await ask(phone, 'attachment.upload.complete', { uploadId: 'u1', chunkCount: chunks.length, sha256: await sha256(content) });
    expect(sent.at(-1)?.payload).toMatchObject({ ok: true, uploadId: 'u1' });
    expect(attachments.bytesOf('long.txt').equals(Buffer.from(content))).toBe(true);
  });
});
