// The requests only linked desktops may make, from a client with a real secure session to a
// running host, on a real folder of this machine.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { sha256Hex } from '../../src/extensions/catalog/catalog-client';
import { encodeBase64 } from '../../src/lib/base64';
import {
  FOLDER_GRANTS_SETTING,
  GRANT_ANSWER_TIMEOUT_MS,
  createFolderGrantPrompts,
} from '../../src/remote-computers/host-files/folder-grants';
import { hostOnDisk, removeHostFolders } from '../support/host-on-disk';
import { until } from '../support/linked-desktop';

afterEach(() => {
  vi.useRealTimers();
  removeHostFolders();
});

describe('the hello of a linked desktop', () => {
  it.each([
    [
      'a valid hello',
      { clientKind: 'desktop', protocolVersion: 1, clientName: 'Laptop', capabilities: [] },
      'host.hello',
      {
        protocolVersion: 1,
        hostName: 'This computer',
        platform: 'linux',
        capabilities: ['workspace.full', 'fs.browse', 'fs.grants', 'file.upload', 'file.download'],
        workspace: { kind: 'personal' },
      },
    ],
    [
      'a hello without its kind',
      { protocolVersion: 1, clientName: 'Laptop', capabilities: [] },
      'error',
      { code: 'invalid_hello', message: 'The connection request was not valid.' },
    ],
  ])('answers %s', async (_name, payload, type, answer) => {
    const { link } = await hostOnDisk();
    const reply = await link.channel.request('client.hello', payload, ['host.hello']);
    expect(reply).toMatchObject({ type, payload: answer });
  });
});

describe('browsing the shared folders', () => {
  it('lists the granted folders and the uploads folder as roots', async () => {
    const { ask, project, home } = await hostOnDisk();
    expect((await ask('fs.roots', {}, 'fs.roots.result')).roots).toEqual([
      { name: 'project', path: project, kind: 'folder', readable: true, isGrantedRoot: true },
      { name: 'Vesk Remote Uploads', path: join(home, 'Vesk Remote Uploads'), kind: 'folder', readable: false, isGrantedRoot: true },
    ]);
  });

  it('shows a shared folder folders first, without hidden names, and its parent below the root', async () => {
    const { ask, project } = await hostOnDisk();
    const root = await ask('fs.browse', { path: `${project}/` }, 'fs.browse.result');
    expect(root).toEqual({
      ok: true,
      path: project,
      parentPath: null,
      entries: [
        { name: 'docs', path: join(project, 'docs'), kind: 'folder', readable: true },
        { name: 'escape', path: join(project, 'escape'), kind: 'folder', readable: true },
        { name: 'src', path: join(project, 'src'), kind: 'folder', readable: true },
        { name: 'a.md', path: join(project, 'a.md'), kind: 'file', readable: true },
        { name: 'notes.txt', path: join(project, 'notes.txt'), kind: 'file', readable: true },
      ],
    });
    const inner = await ask('fs.browse', { path: join(project, 'src') }, 'fs.browse.result');
    expect(inner).toMatchObject({ ok: true, parentPath: project, entries: [] });
  });

  const notShared = { ok: false, error: 'folder_not_granted', message: "This folder hasn't been shared with this computer." };
  it.each([
    ['no path', () => '', { ok: false, error: 'not_found', message: 'Enter a folder path.' }],
    ['a folder beside the grant', (home: string) => join(home, 'private'), notShared],
    ['a link in the grant that leads out of it', (home: string) => join(home, 'project', 'escape'), notShared],
    ['a climb out with ".."', (home: string) => `${home}/project/../private`, notShared],
    ['a relative path', () => 'project', notShared],
    ['a folder gone from the grant', (home: string) => join(home, 'project', 'gone'), { ok: false, error: 'not_found', message: 'This folder no longer exists.' }],
  ])('refuses %s', async (_name, path, answer) => {
    const { ask, home } = await hostOnDisk();
    expect(await ask('fs.browse', { path: path(home) }, 'fs.browse.result')).toEqual(answer);
  });

  it('gives a linked phone none of it', async () => {
    const { link, project } = await hostOnDisk('mobile');
    for (const type of ['fs.browse', 'fs.roots', 'file.download.begin', 'fs.grant.request']) {
      const reply = await link.channel.request(type, { path: project, hostPath: join(project, 'a.md') }, [`${type}.result`]);
      expect(reply).toMatchObject({
        type: 'error',
        payload: { code: 'not_authorized', message: "This action isn't available from this device." },
      });
    }
    expect(link.received.map((envelope) => envelope.type)).toEqual(['error', 'error', 'error', 'error']);
  });
});

describe('asking for another folder', () => {
  it('grants a folder inside a grant at once and refuses one that is not there', async () => {
    const { ask, project, home, prompts } = await hostOnDisk();
    expect(await ask('fs.grant.request', { path: join(project, 'docs') }, 'fs.grant.result')).toMatchObject({
      ok: true,
      root: { path: join(project, 'docs') },
    });
    expect(await ask('fs.grant.request', { path: join(home, 'nowhere') }, 'fs.grant.result')).toEqual({
      ok: false,
      error: 'denied',
      message: 'This folder could not be found.',
    });
    expect(prompts.getState().requests).toEqual([]);
  });

  it('asks the user: an allowed folder is saved and can be browsed, a declined one is refused', async () => {
    const { ask, link, home, settings, prompts } = await hostOnDisk();
    const allowed = ask('fs.grant.request', { path: join(home, 'private') }, 'fs.grant.result');
    await until(() => prompts.getState().requests.length === 1, 'the grant request');
    expect(prompts.getState().requests[0]).toMatchObject({
      clientDeviceId: link.client.id,
      clientName: 'Laptop',
      path: join(home, 'private'),
    });
    prompts.getState().answer(prompts.getState().requests[0]!.id, true);
    expect(await allowed).toMatchObject({ ok: true, root: { path: join(home, 'private'), isGrantedRoot: true } });
    expect(settings.get(FOLDER_GRANTS_SETTING)).toContainEqual(
      expect.objectContaining({ clientDeviceId: link.client.id, path: join(home, 'private') }),
    );
    expect(await ask('fs.browse', { path: join(home, 'private') }, 'fs.browse.result')).toMatchObject({ ok: true });

    mkdirSync(join(home, 'photos'));
    const declined = ask('fs.grant.request', { path: join(home, 'photos') }, 'fs.grant.result');
    await until(() => prompts.getState().requests.length === 1, 'the second grant request');
    prompts.getState().answer(prompts.getState().requests[0]!.id, false);
    expect(await declined).toEqual({ ok: false, error: 'denied', message: 'The host computer declined access to this folder.' });
  });

  it('counts a request nobody answers within 90 seconds as declined', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const prompts = createFolderGrantPrompts();
    const answer = prompts.getState().ask({ clientDeviceId: 'c1', clientName: 'Laptop', path: '/home/u/x' });
    vi.advanceTimersByTime(GRANT_ANSWER_TIMEOUT_MS - 1);
    expect(prompts.getState().requests).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(await answer).toBe(false);
    expect(prompts.getState().requests).toEqual([]);
  });
});

/** Sends a file the way a client does: begin, chunks of `chunkSize` bytes, complete. */
async function upload(
  ask: (type: string, payload: unknown, answer: string) => Promise<Record<string, unknown>>,
  send: (type: string, payload: unknown) => Promise<void>,
  name: string,
  bytes: Uint8Array,
  options: { readonly size?: number; readonly chunkSize?: number; readonly skip?: number; readonly digest?: string } = {},
) {
  const uploadId = `up-${name}-${Math.random()}`;
  const begun = await ask('file.upload.begin', { uploadId, name, size: options.size ?? bytes.length }, 'file.upload.accepted');
  if (begun.ok !== true) return begun;
  const chunkSize = options.chunkSize ?? 32 * 1024;
  let chunkCount = 0;
  for (let offset = 0; offset < bytes.length || chunkCount === 0; offset += chunkSize, chunkCount++) {
    if (chunkCount !== options.skip) {
      await send('file.upload.chunk', { transferId: uploadId, seq: chunkCount, data: encodeBase64(bytes.subarray(offset, offset + chunkSize)) });
    }
    if (bytes.length === 0) break;
  }
  const sha256 = options.digest ?? (await sha256Hex(bytes));
  return ask('file.upload.complete', { uploadId, chunkCount, sha256 }, 'file.upload.result');
}

describe('files sent to the host', () => {
  it('lands a name with a colon in the day folder, and a second one of that name with "-2"', async () => {
    const { ask, link, home } = await hostOnDisk();
    const day = join(home, 'Vesk Remote Uploads', '2026-03-04');
    const bytes = new TextEncoder().encode('x'.repeat(70_000));
    const first = await upload(ask, link.channel.send, 'C:\\docs\\a:b.txt', bytes);
    expect(first).toMatchObject({ ok: true, hostPath: join(day, 'a_b.txt') });
    const second = await upload(ask, link.channel.send, 'a:b.txt', new TextEncoder().encode('second'));
    expect(second).toMatchObject({ ok: true, hostPath: join(day, 'a_b-2.txt') });
    expect(readFileSync(join(day, 'a_b.txt'))).toEqual(Buffer.from(bytes));
    expect(readFileSync(join(day, 'a_b-2.txt'), 'utf8')).toBe('second');
  });

  const small = new TextEncoder().encode('hello host');
  it.each([
    ['a file above 64 MiB', { size: 64 * 1024 * 1024 + 1 }, { error: 'too_large', message: 'This file is too large to send to the host computer.' }],
    ['a negative size', { size: -1 }, { error: 'too_large', message: 'This file is too large to send to the host computer.' }],
    ['a wrong digest', { digest: '0'.repeat(64) }, { error: 'checksum_mismatch', message: 'The file did not arrive intact. Send it again.' }],
    ['a missing chunk', { chunkSize: 4, skip: 1 }, { error: 'checksum_mismatch', message: 'The file did not arrive intact. Send it again.' }],
  ] as const)('refuses %s and writes nothing', async (_name, options, answer) => {
    const { ask, link, home } = await hostOnDisk();
    expect(await upload(ask, link.channel.send, 'note.txt', small, options)).toMatchObject({ ok: false, ...answer });
    expect(() => readFileSync(join(home, 'Vesk Remote Uploads', '2026-03-04', 'note.txt'))).toThrow();
  });

  it('drops an upload at its first chunk above 64 KiB', async () => {
    const { ask, link, home } = await hostOnDisk();
    const answer = await upload(ask, link.channel.send, 'big.bin', new Uint8Array(70_000), { chunkSize: 64 * 1024 + 1 });
    expect(link.received.find((envelope) => envelope.type === 'file.upload.result')?.payload).toMatchObject({
      ok: false,
      error: 'host_error',
      message: 'The upload exceeded its declared size.',
    });
    expect(answer).toMatchObject({ ok: false, error: 'incomplete' });
    expect(() => readFileSync(join(home, 'Vesk Remote Uploads', '2026-03-04', 'big.bin'))).toThrow();
  });

  it('calls a completion without its upload interrupted', async () => {
    const { ask } = await hostOnDisk();
    expect(await ask('file.upload.complete', { uploadId: 'never', chunkCount: 0, sha256: '' }, 'file.upload.result')).toEqual({
      ok: false,
      uploadId: 'never',
      error: 'incomplete',
      message: 'The upload was interrupted. Send the file again.',
    });
  });
});

describe('files fetched from the host', () => {
  it('sends a shared file in chunks of 32 KiB with its digest', async () => {
    const { link, project } = await hostOnDisk();
    const bytes = new Uint8Array(80_000).map((_, index) => index % 251);
    writeFileSync(join(project, 'data.bin'), bytes);
    const rest: { type: string; payload: Record<string, unknown> }[] = [];
    link.channel.subscribe((envelope) => rest.push(envelope as never));
    const meta = await link.channel.request('file.download.begin', { downloadId: 'd1', hostPath: join(project, 'data.bin') }, ['file.download.meta']);
    expect(meta.payload).toEqual({ ok: true, downloadId: 'd1', name: 'data.bin', size: 80_000 });
    await until(() => rest.some((envelope) => envelope.type === 'file.download.complete'), 'the download');
    const chunks = rest.filter((envelope) => envelope.type === 'file.download.chunk').map((envelope) => envelope.payload);
    expect(chunks.map((chunk) => [chunk.transferId, chunk.seq])).toEqual([['d1', 0], ['d1', 1], ['d1', 2]]);
    expect(atob(String(chunks[0]!.data))).toHaveLength(32 * 1024);
    expect(rest.at(-1)!.payload).toEqual({ ok: true, downloadId: 'd1', chunkCount: 3, sha256: await sha256Hex(bytes) });
  });

  it.each([
    ['a file outside the grants', (home: string) => join(home, 'private', 'key.txt'), 'folder_not_granted', "This file isn't in a folder shared with this computer."],
    ['a file behind a link out of the grant', (home: string) => join(home, 'project', 'escape', 'key.txt'), 'folder_not_granted', "This file isn't in a folder shared with this computer."],
    ['a file that is gone', (home: string) => join(home, 'project', 'gone.txt'), 'not_found', 'This file no longer exists on the host computer.'],
  ])('refuses %s', async (_name, path, error, message) => {
    const { ask, home } = await hostOnDisk();
    expect(await ask('file.download.begin', { downloadId: 'd2', hostPath: path(home) }, 'file.download.meta')).toEqual({
      ok: false,
      downloadId: 'd2',
      error,
      message,
    });
  });
});

describe('what one linked desktop can keep the host busy with', () => {
  it('reads one file at a time for a client: begins in one frame wait their turn, those past four are refused', async () => {
    let reading = 0;
    let mostAtOnce = 0;
    let started = 0;
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const { link, home } = await hostOnDisk('desktop', (real) => ({
      ...real,
      async readFile(path) {
        started += 1;
        mostAtOnce = Math.max(mostAtOnce, ++reading);
        try {
          await gate;
          return await real.readFile(path);
        } finally {
          reading -= 1;
        }
      },
    }));
    const day = join(home, 'Vesk Remote Uploads', '2026-03-04');
    mkdirSync(day, { recursive: true });
    const bytes = new Uint8Array(40_000).map((_, index) => index % 13);
    writeFileSync(join(day, 'big.bin'), bytes);
    const ids = Array.from({ length: 20 }, (_, index) => `d${index}`);
    link.sendFrame(ids.map((downloadId) => ({ type: 'file.download.begin', payload: { downloadId, hostPath: join(day, 'big.bin') } })));
    const refusals = () =>
      link.received.filter((envelope) => envelope.type === 'file.download.meta' && (envelope.payload as { ok?: boolean }).ok === false);
    await until(() => started >= 1 && (started === ids.length || refusals().length === ids.length - 4), 'the reads');
    expect(started).toBe(1);
    expect(refusals().map((envelope) => envelope.payload)).toEqual(
      ids.slice(4).map((downloadId) => ({
        ok: false,
        downloadId,
        error: 'busy',
        message: 'Too many downloads from the host computer are waiting. Wait for one to finish and try again.',
      })),
    );

    release();
    const completed = () => link.received.filter((envelope) => envelope.type === 'file.download.complete');
    await until(() => completed().length === 4, 'the four downloads');
    expect(mostAtOnce).toBe(1);
    const digest = await sha256Hex(bytes);
    expect(completed().map((envelope) => envelope.payload)).toEqual(
      ids.slice(0, 4).map((downloadId) => ({ ok: true, downloadId, chunkCount: 2, sha256: digest })),
    );
  });

  const begin = (uploadId: string) => ({ type: 'file.upload.begin', payload: { uploadId, name: `${uploadId}.bin`, size: 64 * 1024 * 1024 } });
  const accepted = (received: { type: string; payload: unknown }[]) =>
    received.filter((envelope) => envelope.type === 'file.upload.accepted').map((envelope) => envelope.payload as Record<string, unknown>);

  it('keeps at most four uploads of a client open; a finished one makes room', async () => {
    const { link, ask } = await hostOnDisk();
    const ids = Array.from({ length: 100 }, (_, index) => `u${index}`);
    link.sendFrame(ids.map(begin));
    await until(() => accepted(link.received).length === ids.length, 'the answers');
    const answers = accepted(link.received).sort((a, b) => ids.indexOf(String(a.uploadId)) - ids.indexOf(String(b.uploadId)));
    expect(answers.slice(0, 4)).toEqual(ids.slice(0, 4).map((uploadId) => expect.objectContaining({ ok: true, uploadId })));
    expect(answers.slice(4)).toEqual(
      ids.slice(4).map((uploadId) => ({
        ok: false,
        uploadId,
        error: 'busy',
        message: 'Too many files are being sent to the host computer at once. Wait for one to finish and try again.',
      })),
    );
    const data = encodeBase64(new TextEncoder().encode('done'));
    await link.channel.send('file.upload.chunk', { transferId: 'u0', seq: 0, data });
    const sha256 = await sha256Hex(new TextEncoder().encode('done'));
    expect(await ask('file.upload.complete', { uploadId: 'u0', chunkCount: 1, sha256 }, 'file.upload.result')).toMatchObject({ ok: true });
    expect(await ask('file.upload.begin', { uploadId: 'u100', name: 'next.bin', size: 4 }, 'file.upload.accepted')).toMatchObject({ ok: true });
  });

  it.each([
    ['its link closes', (link: Awaited<ReturnType<typeof hostOnDisk>>['link']) => link.disconnect()],
    ['it is revoked', (link: Awaited<ReturnType<typeof hostOnDisk>>['link']) => link.running.host.disconnectClient(link.client.id)],
  ])('drops the open uploads of a client when %s', async (_name, end) => {
    const { link, files } = await hostOnDisk();
    const ids = ['u0', 'u1', 'u2', 'u3'];
    link.sendFrame(ids.map(begin));
    await until(() => accepted(link.received).length === ids.length, 'the answers');
    const data = encodeBase64(new Uint8Array(48 * 1024));
    link.sendFrame(ids.map((transferId) => ({ type: 'file.upload.chunk', payload: { transferId, seq: 0, data } })));
    end(link);
    const answers: { type: string; payload: unknown }[] = [];
    const answer = (type: string, payload: unknown) => void answers.push({ type, payload });
    const sha256 = await sha256Hex(new Uint8Array(48 * 1024));
    for (const uploadId of ids) {
      await files.answer('file.upload.complete', link.client.id, { uploadId, chunkCount: 1, sha256 }, answer);
    }
    await files.answer('file.upload.begin', link.client.id, { uploadId: 'u4', name: 'again.bin', size: 4 }, answer);
    expect(answers).toEqual([
      ...ids.map((uploadId) => ({
        type: 'file.upload.result',
        payload: { ok: false, uploadId, error: 'incomplete', message: 'The upload was interrupted. Send the file again.' },
      })),
      { type: 'file.upload.accepted', payload: expect.objectContaining({ ok: true, uploadId: 'u4' }) },
    ]);
  });
});
