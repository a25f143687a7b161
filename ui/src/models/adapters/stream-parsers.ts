// Incremental parsers for the two body formats of model streams. Bytes may be cut anywhere,
// even inside a UTF-8 character; each parser hands out whole JSON values only. Values that do
// not parse are dropped and the stream goes on.

export interface StreamParser {
  push(bytes: Uint8Array): void;
  /** The body ended: whatever complete piece is left is handed out too. */
  finish(): void;
  /** The stream's own last piece was handed out: the rest of the body carries nothing. */
  readonly ended?: boolean;
}

/** Tells the last piece of a stream by its parsed value (and event name). */
export type IsLastPiece = (value: unknown, eventName?: string) => boolean;

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

function textBuffer(
  separator: string,
  onPiece: (piece: string) => void,
): Omit<StreamParser, 'ended'> {
  const decoder = new TextDecoder('utf-8');
  let buffer = '';
  const drain = () => {
    buffer = buffer.replace(/\r\n/g, '\n');
    let cut = buffer.indexOf(separator);
    while (cut !== -1) {
      onPiece(buffer.slice(0, cut));
      buffer = buffer.slice(cut + separator.length);
      cut = buffer.indexOf(separator);
    }
  };
  return {
    push(bytes) {
      buffer += decoder.decode(bytes, { stream: true });
      drain();
    },
    finish() {
      buffer += decoder.decode();
      drain();
      const rest = buffer;
      buffer = '';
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
