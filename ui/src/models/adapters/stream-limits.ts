// Bounds on what the page takes from a model stream. A provider, or whatever answers in its
// place, must not freeze the window, fill its memory or hand it values nested too deep to walk:
// a stream that breaks a bound stops being read and its answer fails with the bound's message.

/** One server-sent event or one line, in characters. */
export const MAX_STREAM_EVENT_CHARS = 8 * 1024 * 1024;
/** The text, reasoning and tool-call arguments of one answer together, in characters. */
export const MAX_ANSWER_CHARS = 32 * 1024 * 1024;
/** Arrays and objects inside one another, in an event or in a tool call's arguments. */
export const MAX_STREAM_JSON_DEPTH = 128;

export const EVENT_TOO_LARGE_MESSAGE = "The provider's stream sent an event larger than 8 MiB.";
export const ANSWER_TOO_LARGE_MESSAGE = "The provider's answer grew larger than 32 MiB.";
export const EVENT_TOO_DEEP_MESSAGE =
  "The provider's stream sent JSON nested deeper than 128 levels.";
export const ARGUMENTS_TOO_DEEP_MESSAGE =
  "The model's tool call arguments are nested deeper than 128 levels.";

/** Thrown from inside a parser when the stream broke a bound. */
export class StreamLimitError extends Error {
  override name = 'StreamLimitError';
}

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const OPEN_BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;
const OPEN_BRACE = 0x7b;
const CLOSE_BRACE = 0x7d;

/**
 * Whether JSON text nests arrays and objects deeper than `MAX_STREAM_JSON_DEPTH`; brackets inside
 * strings do not count. Text that closes more than it opened is no JSON, and JSON.parse refuses it
 * at that point, before anything deeper.
 */
export function nestsTooDeep(text: string): boolean {
  if (text.length <= MAX_STREAM_JSON_DEPTH) return false;
  let depth = 0;
  let inString = false;
  for (let at = 0; at < text.length; at++) {
    const code = text.charCodeAt(at);
    if (inString) {
      if (code === BACKSLASH) at++;
      else if (code === QUOTE) inString = false;
    } else if (code === QUOTE) {
      inString = true;
    } else if (code === OPEN_BRACKET || code === OPEN_BRACE) {
      if (++depth > MAX_STREAM_JSON_DEPTH) return true;
    } else if (code === CLOSE_BRACKET || code === CLOSE_BRACE) {
      depth--;
    }
  }
  return false;
}

/** Counts what an answer has taken in and throws once it passes `MAX_ANSWER_CHARS`. */
export function answerSizeGuard() {
  let taken = 0;
  return (text: string) => {
    taken += text.length;
    if (taken > MAX_ANSWER_CHARS) throw new StreamLimitError(ANSWER_TOO_LARGE_MESSAGE);
  };
}
