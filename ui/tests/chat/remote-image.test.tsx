// An answer's image from another computer, fetched through the shell's HTTP extension once the
// user asks for it, and only from the host they were asked about.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RemoteImage } from '../../src/chat/markdown/RemoteImage';
import { TestScreen } from '../support/dom';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import type { FakeHttpAnswer } from '../support/fake-http-server';

const PNG = new Uint8Array([137, 80, 78, 71]);
const image = (): FakeHttpAnswer => ({ status: 200, headers: [['Content-Type', 'image/png']], chunks: [PNG] });

let screen: TestScreen;
let backend: FakeBridge;

beforeEach(() => {
  backend = installFakeBridge();
  vi.stubGlobal('fetch', (url: string, init?: RequestInit) => backend.http.fetchBody(url, init));
  URL.createObjectURL = vi.fn(() => 'blob:tarn://localhost/shown');
  URL.revokeObjectURL = vi.fn();
  screen = new TestScreen();
});

afterEach(() => {
  vi.useRealTimers();
  screen.unmount();
  vi.unstubAllGlobals();
  backend.uninstall();
});

const shownImages = () => [...screen.container.querySelectorAll('img')].map((shown) => shown.getAttribute('src'));
const fetchedUrls = () => backend.http.requests.map((request) => request.url);
const redirectLimits = () =>
  backend.callsOf('plugin:http|fetch').map((args) => (args.clientConfig as { maxRedirections?: number }).maxRedirections);

describe('an image from another computer', () => {
  it('is fetched with no redirect followed, and shown', async () => {
    backend.http.route = image;
    screen.render(<RemoteImage src="https://img.example/x.png" alt="chart" />);
    expect(fetchedUrls()).toEqual([]);
    screen.click('Show image from img.example');
    await vi.waitFor(() => expect(shownImages()).toEqual(['blob:tarn://localhost/shown']));
    expect(fetchedUrls()).toEqual(['https://img.example/x.png']);
    expect(redirectLimits()).toEqual([0]);
  });

  it.each([
    ['another host', 'http://127.0.0.1:11434/api/tags', 'Show image from 127.0.0.1:11434', 'http://127.0.0.1:11434/api/tags'],
    ['a path of the same host', '/moved.png', 'Show image from img.example', 'https://img.example/moved.png'],
    ['another port of the same name', '//img.example:8443/y.png', 'Show image from img.example:8443', 'https://img.example:8443/y.png'],
  ])('sent elsewhere to %s asks again, naming the host it would come from', async (_case, location, ask, next) => {
    backend.http.route = (request) =>
      request.url === 'https://img.example/x.png' ? { status: 302, headers: [['Location', location]] } : image();
    screen.render(<RemoteImage src="https://img.example/x.png" alt="chart" />);
    screen.click('Show image from img.example');
    await vi.waitFor(() => expect(screen.button(ask).title).toBe('chart'));
    expect(fetchedUrls()).toEqual(['https://img.example/x.png']);
    expect(shownImages()).toEqual([]);

    screen.click(ask);
    await vi.waitFor(() => expect(shownImages()).toEqual(['blob:tarn://localhost/shown']));
    expect(fetchedUrls()).toEqual(['https://img.example/x.png', next]);
    expect(redirectLimits()).toEqual([0, 0]);
  });

  it.each([
    ['a redirect without a location', { status: 301 }],
    ['a redirect to itself', { status: 302, headers: [['Location', 'https://img.example/x.png']] }],
    ['an answer that is not an image', { status: 200, headers: [['Content-Type', 'text/html']], chunks: ['<p>'] }],
  ] satisfies [string, FakeHttpAnswer][])('is not shown for %s', async (_case, answer) => {
    backend.http.route = () => answer;
    screen.render(<RemoteImage src="https://img.example/x.png" alt="chart" />);
    screen.click('Show image from img.example');
    await vi.waitFor(() => expect(screen.text).toBe('The image from img.example could not be shown.'));
    expect(fetchedUrls()).toEqual(['https://img.example/x.png']);
  });

  it.each([
    ['never answers', { neverAnswer: true }],
    ['stops sending its body', { status: 200, headers: [['Content-Type', 'image/png']], chunks: [PNG], stallAfterChunks: true }],
  ] satisfies [string, FakeHttpAnswer][])('is given up 15 seconds after the ask when the server %s', async (_case, answer) => {
    backend.http.route = () => answer;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    screen.render(<RemoteImage src="https://img.example/x.png" alt="chart" />);
    screen.click('Show image from img.example');
    await act(() => vi.advanceTimersByTimeAsync(14_900));
    expect(screen.text).toBe('Loading the image from img.example…');
    await act(() => vi.advanceTimersByTimeAsync(100));
    vi.useRealTimers();
    await vi.waitFor(() => expect(screen.text).toBe('The image from img.example could not be shown.'));
    const released = [...backend.callsOf('plugin:http|fetch_cancel'), ...backend.callsOf('plugin:http|fetch_cancel_body')];
    expect(released).toHaveLength(1);
  });
});
