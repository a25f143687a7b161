// Requests to the cloud account service: the version headers, the session token, JSON bodies of
// a bounded size, and one error type that carries the HTTP status of a refused request.
import { logger } from '../lib/logger';
import { shellFetch, type ShellFetchInit } from '../lib/http';
import { readAtMost } from '../lib/read-at-most';

export const SYNC_SCHEMA_VERSION = '1';
export const DB_MIGRATION_VERSION = '75';
const LOG_TARGET = 'cloud-sync.api';

export class CloudServiceError extends Error {
  constructor(
    message: string,
    readonly status: number | null,
  ) {
    super(message);
    this.name = 'CloudServiceError';
  }
}

interface FetchedResponse {
  status: number;
  ok: boolean;
  text(): Promise<string>;
}

export type ServiceFetch = (url: string, init: ShellFetchInit) => Promise<FetchedResponse>;

/** What a fetch of the platform's shape answers. */
interface StreamedResponse {
  status: number;
  ok: boolean;
  body: ReadableStream<Uint8Array> | null;
}

export const MAX_ANSWER_BYTES = 8 * 1024 * 1024;
export const ANSWER_TOO_LARGE = 'The cloud service sent an answer larger than 8 MB. Nothing was changed.';

/**
 * `fetch` whose answers are read no further than `MAX_ANSWER_BYTES`: a longer one fails with
 * `ANSWER_TOO_LARGE` and its transfer is cancelled.
 */
export function answerLimitedFetch(
  fetch: (url: string, init: ShellFetchInit) => Promise<StreamedResponse> = shellFetch,
): ServiceFetch {
  return async (url, init) => {
    const response = await fetch(url, init);
    return {
      status: response.status,
      ok: response.ok,
      async text() {
        const bytes = await readAtMost(response.body, MAX_ANSWER_BYTES + 1);
        if (bytes.length > MAX_ANSWER_BYTES) throw new CloudServiceError(ANSWER_TOO_LARGE, response.status);
        return new TextDecoder().decode(bytes);
      },
    };
  };
}

export interface ServiceClientOptions {
  baseUrl: string;
  appVersion: string;
  sessionToken: () => string | null | undefined;
  fetch?: ServiceFetch;
  /** How long a request may take, its answer read; 60 s unless given. */
  timeoutMs?: number;
}

const REQUEST_TIMEOUT_MS = 60_000;

export interface ServiceClient {
  request<T = unknown>(method: string, path: string, body?: unknown): Promise<T>;
}

function joinUrl(base: string, path: string): string {
  return new URL(path, base.endsWith('/') ? base : `${base}/`).toString();
}

async function failureMessage(response: FetchedResponse): Promise<string> {
  const text = await response.text().catch(() => '');
  try {
    const parsed = JSON.parse(text) as unknown;
    const error = (parsed as { error?: unknown } | null)?.error;
    if (typeof error === 'string' && error.trim() !== '') return error;
  } catch {
    // Not JSON: the text itself says what went wrong.
  }
  return text.trim() || `Request failed with status ${response.status}`;
}

async function answerOf(response: FetchedResponse): Promise<unknown> {
  const text = await response.text();
  if (text.trim() === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw new CloudServiceError('The cloud service answered with something that is not JSON.', response.status);
  }
}

/** The version headers every request to the service carries. */
export function serviceHeaders(appVersion: string): Record<string, string> {
  return {
    'x-vesk-tarn-sync-schema-version': SYNC_SCHEMA_VERSION,
    'x-vesk-tarn-app-version': appVersion,
    'x-vesk-tarn-db-migration-version': DB_MIGRATION_VERSION,
  };
}

export function createServiceClient(options: ServiceClientOptions): ServiceClient {
  const fetcher: ServiceFetch = options.fetch ?? answerLimitedFetch();
  return {
    async request<T>(method: string, path: string, body?: unknown): Promise<T> {
      const headers = serviceHeaders(options.appVersion);
      if (body !== undefined) headers['Content-Type'] = 'application/json';
      const token = options.sessionToken();
      if (token) headers.Authorization = `Bearer ${token}`;
      const context = { method, path };
      const started = Date.now();
      logger.info(LOG_TARGET, 'request_started', `${method} ${path}`, context);
      const timeoutMs = options.timeoutMs ?? REQUEST_TIMEOUT_MS;
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), timeoutMs);
      // A service that never answers must not hold the sync or the sign-in forever.
      const unanswered = () =>
        new CloudServiceError(`The cloud service did not answer within ${Math.round(timeoutMs / 1000)} seconds.`, null);
      try {
        let response: FetchedResponse;
        try {
          response = await fetcher(joinUrl(options.baseUrl, path), {
            method,
            headers,
            body: body === undefined ? null : JSON.stringify(body),
            signal: controller.signal,
          });
        } catch (error) {
          const message = controller.signal.aborted ? unanswered().message : error instanceof Error ? error.message : String(error);
          logger.error(LOG_TARGET, 'request_failed', `${method} ${path} failed`, { ...context, error: message });
          throw new CloudServiceError(message, null);
        }
        if (!response.ok) {
          const message = await failureMessage(response);
          logger.warn(LOG_TARGET, 'request_rejected', `${method} ${path} was refused`, {
            ...context,
            status: response.status,
            error: message,
          });
          throw new CloudServiceError(message, response.status);
        }
        logger.info(LOG_TARGET, 'request_completed', `${method} ${path} answered`, {
          ...context,
          status: response.status,
          durationMs: Date.now() - started,
        });
        try {
          return (await answerOf(response)) as T;
        } catch (error) {
          if (controller.signal.aborted) throw unanswered();
          throw error;
        }
      } finally {
        clearTimeout(timer);
      }
    },
  };
}

/** A failure that means the session is gone and the user has to sign in again. */
export function isSessionExpired(error: unknown): boolean {
  if (error instanceof CloudServiceError && error.status === 401) return true;
  const message = error instanceof Error ? error.message : String(error);
  return message.toLowerCase().includes('the app session is invalid or expired');
}
