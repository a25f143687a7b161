// Incremental parsers for the two body formats of model streams. Bytes may be cut anywhere,
// even inside a UTF-8 character; each parser hands out whole JSON values only. Values that do
// not parse are dropped and the stream goes on; a piece too large or nested too deep throws a
// StreamLimitError.

import {
  EVENT_TOO_DEEP_MESSAGE,
  EVENT_TOO_LARGE_MESSAGE,
  MAX_STREAM_EVENT_CHARS,
  nestsTooDeep,
  StreamLimitError,
} from './stream-limits';

export interface StreamParser {
  push(bytes: Uint8Array): void;
  /** The body ended: whatever complete piece is left is handed out too. */
  finish(): void;
  /** The stream's own last piece was handed out: the rest of the body carries nothing. */
  readonly ended?: boolean;
}

/** Tells the last piece of a stream by its parsed value (and event name). */
export type IsLastPiece = (value: unknown, eventName?: string) => boolean;

/** The parsed value; undefined for text that is no JSON. Too deep a value is never parsed. */
function parseJson(text: string): unknown {
  if (nestsTooDeep(text)) throw new StreamLimitError(EVENT_TOO_DEEP_MESSAGE);
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** How much of the end of `text` is the beginning of `separator`, short of all of it. */
function separatorStart(text: string, separator: string): number {
  for (let length = Math.min(separator.length - 1, text.length); length > 0; length--) {
    if (text.endsWith(separator.slice(0, length))) return length;
  }
  return 0;
}

/**
 * Cuts decoded text into the pieces between separators (after CRLF became LF). Each character is
 * copied a bounded number of times, however the bytes are cut; a piece longer than
 * `MAX_STREAM_EVENT_CHARS` throws.
 */
function textBuffer(
  separator: string,
  onPiece: (piece: string) => void,
): Omit<StreamParser, 'ended'> {
  const decoder = new TextDecoder('utf-8');
  // The unfinished piece, in the texts it came in, but for its end that may begin a separator.
  let parts: string[] = [];
  let length = 0;
  let held = '';
  // A CR that ended the last text may begin a CRLF.
  let heldCr = false;
  const keep = (text: string) => {
    if (text === '') return;
    length += text.length;
    if (length > MAX_STREAM_EVENT_CHARS) throw new StreamLimitError(EVENT_TOO_LARGE_MESSAGE);
    parts.push(text);
  };
  const takeAll = () => {
    const piece = parts.join('');
    parts = [];
    length = 0;
    return piece;
  };
  const take = (decoded: string) => {
    let text = heldCr ? `\r${decoded}` : decoded;
    heldCr = text.endsWith('\r');
    if (heldCr) text = text.slice(0, -1);
    const scan = held + text.replace(/\r\n/g, '\n');
    let start = 0;
    for (let cut = scan.indexOf(separator); cut !== -1; cut = scan.indexOf(separator, start)) {
      keep(scan.slice(start, cut));
      onPiece(takeAll());
      start = cut + separator.length;
    }
    const heldLength = separatorStart(scan.slice(start), separator);
    keep(scan.slice(start, scan.length - heldLength));
    held = scan.slice(scan.length - heldLength);
  };
  return {
    push(bytes) {
      take(decoder.decode(bytes, { stream: true }));
    },
    finish() {
      take(decoder.decode());
      keep(held + (heldCr ? '\r' : ''));
      held = '';
      heldCr = false;
      const rest = takeAll();
      if (rest.trim() !== '') onPiece(rest);
    },
  };
}

/**
 * Server-sent events: calls `onEvent` with the event name (if any) and the parsed data. The data
 * "[DONE]", or an event `isLast` names, ends the stream.
 */
export function createSseParser(
  onEvent: (data: unknown, eventName: string | undefined) => void,
  isLast?: IsLastPiece,
): StreamParser {
  let ended = false;
  const buffer = textBuffer('\n\n', (block) => {
    let eventName: string | undefined;
    const data: string[] = [];
    for (const line of block.split('\n')) {
      if (line.startsWith('event:')) eventName = line.slice(6).trim();
      else if (line.startsWith('data:')) data.push(line.slice(5).replace(/^[ \t]+/, ''));
    }
    if (data.length === 0) return;
    const text = data.join('');
    if (text === '[DONE]') {
      ended = true;
      return;
    }
    const value = parseJson(text);
    if (value === undefined) return;
    onEvent(value, eventName);
    if (isLast?.(value, eventName)) ended = true;
  });
  return withEnd(buffer, () => ended);
}

/** One JSON value per line; a line `isLast` names ends the stream. */
export function createLineParser(
  onValue: (value: unknown) => void,
  isLast?: IsLastPiece,
): StreamParser {
  let ended = false;
  const buffer = textBuffer('\n', (line) => {
    if (line.trim() === '') return;
    const value = parseJson(line);
    if (value === undefined) return;
    onValue(value);
    if (isLast?.(value)) ended = true;
  });
  return withEnd(buffer, () => ended);
}

function withEnd(parser: Omit<StreamParser, 'ended'>, ended: () => boolean): StreamParser {
  return {
    push: (bytes) => parser.push(bytes),
    finish: () => parser.finish(),
    get ended() {
      return ended();
    },
  };
}
