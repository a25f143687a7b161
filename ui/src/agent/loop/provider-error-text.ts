// What a person reads when a provider fails: what went wrong and what to do, in a sentence. The
// provider's own text (status and body) stays in the log and the request tracker.
import { isJsonRecord } from '../../lib/json-record';

const STATUS_ERROR = /^(?:Anthropic API error|OpenAI API error|Ollama error) (\d{3}): ?([\s\S]*)$/;
const UNREACHABLE_MARKS = [
  'failed to fetch',
  'error sending request',
  'connection refused',
  'cannot connect',
  'could not connect',
  'couldn\'t connect',
  'network error',
  'networkerror',
  'econnrefused',
  'load failed',
];
const QUOTA_MARKS = ['insufficient quota', 'insufficient_quota', 'billing', 'credit balance'];
const DETAIL_LIMIT = 160;

export const PROVIDER_KEY_REFUSED_TEXT =
  'The provider did not accept the API key. Check the key in Settings → Providers, then send the message again.';
export const PROVIDER_UNREACHABLE_TEXT =
  "Could not reach the provider. Check the network connection and the provider's address in Settings → Providers.";

/** The message inside a provider's error body, when it carries one. */
function bodyMessage(body: string): string | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    const text = body.trim();
    return text !== '' && !/[<{]/.test(text.charAt(0)) ? text : null;
  }
  if (!isJsonRecord(parsed)) return null;
  const error = parsed.error;
  if (isJsonRecord(error) && typeof error.message === 'string') return error.message;
  if (typeof error === 'string') return error;
  return typeof parsed.message === 'string' ? parsed.message : null;
}

function shortDetail(text: string): string {
  const line = text.replace(/\s+/g, ' ').trim();
  return line.length > DETAIL_LIMIT ? `${line.slice(0, DETAIL_LIMIT - 1)}…` : line;
}

function statusText(status: number, body: string): string {
  const lower = body.toLowerCase();
  if (status === 401) return PROVIDER_KEY_REFUSED_TEXT;
  if (status === 402 || QUOTA_MARKS.some((mark) => lower.includes(mark)))
    return 'The provider account has no credit or quota left. Check the account with the provider, then send the message again.';
  if (status === 403)
    return 'The provider refused the request: this API key has no access to it. Check the key in Settings → Providers.';
  if (status === 404)
    return 'The provider does not offer this model. Choose another model, then send the message again.';
  if (status === 429)
    return 'The provider is limiting requests right now. Wait a moment, then send the message again.';
  if (status >= 500)
    return `The provider had a problem answering (status ${status}). Try again in a moment.`;
  const detail = bodyMessage(body);
  return `The provider could not take the request (status ${status})${detail ? `: ${shortDetail(detail)}` : ''}.`;
}

/** The sentence shown for a provider failure; texts that are not provider failures stay as they are. */
export function plainProviderError(message: string): string {
  const match = STATUS_ERROR.exec(message.trim());
  if (match) return statusText(Number(match[1]), match[2] ?? '');
  const lower = message.toLowerCase();
  if (UNREACHABLE_MARKS.some((mark) => lower.includes(mark))) return PROVIDER_UNREACHABLE_TEXT;
  return message;
}
