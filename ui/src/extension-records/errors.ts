// The error every host operation rejects with, and its form across the worker boundary.
export const EXTENSION_ERROR_CODES = [
  'INVALID_ARGUMENT',
  'PERMISSION_PENDING',
  'PERMISSION_DENIED',
  'NOT_FOUND',
  'RATE_LIMITED',
  'EXTENSION_DISABLED',
  'USER_ACTION_REQUIRED',
  'INTERNAL_ERROR',
  'UNAVAILABLE',
  'TIMEOUT',
  'CANCELLED',
] as const;

export type ExtensionErrorCode = (typeof EXTENSION_ERROR_CODES)[number];

export type JsonObject = { [key: string]: unknown };

export class ExtensionApiError extends Error {
  constructor(
    readonly code: ExtensionErrorCode,
    message: string,
    readonly details?: JsonObject,
  ) {
    super(message);
    this.name = 'ExtensionApiError';
  }
}

export interface SerializedError {
  name: string;
  message: string;
  code?: string;
  details?: JsonObject;
}

const knownCodes: ReadonlySet<string> = new Set(EXTENSION_ERROR_CODES);

export function serializeError(error: unknown): SerializedError {
  if (error instanceof ExtensionApiError) {
    return { name: error.name, message: error.message, code: error.code, ...(error.details ? { details: error.details } : {}) };
  }
  if (error instanceof Error) return { name: error.name, message: error.message };
  return { name: 'Error', message: String(error) };
}

export function deserializeError(value: unknown): Error {
  const raw = (typeof value === 'object' && value !== null ? value : {}) as Partial<SerializedError>;
  const message = typeof raw.message === 'string' ? raw.message : 'Extension worker failed.';
  if (typeof raw.code === 'string' && knownCodes.has(raw.code)) {
    return new ExtensionApiError(raw.code as ExtensionErrorCode, message, raw.details);
  }
  const error = new Error(message);
  if (typeof raw.name === 'string') error.name = raw.name;
  return error;
}

export const invalidArgument = (message: string, details?: JsonObject) =>
  new ExtensionApiError('INVALID_ARGUMENT', message, details);
