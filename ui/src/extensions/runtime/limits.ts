// The runtime's limits, one place for every number.
export const HOST_CALL_TIMEOUT_MS = 30_000;
export const LONG_HOST_CALL_TIMEOUT_MS = 600_000;
export const LIFECYCLE_TIMEOUT_MS = 10_000;
/** How long a stopping runtime's host calls in flight may take to settle before its data is cleared. */
export const STOP_SETTLE_MS = 2_000;
/** A worker that has not activated by then is stopped: its code never yielded or never finished. */
export const ACTIVATION_TIMEOUT_MS = 10_000;

/** Host calls one worker may have in flight; further calls wait in the worker until one settles. */
export const MAX_IN_FLIGHT_HOST_CALLS = 32;
/** Calls waiting in the worker beyond the in-flight ones; more fail at once. */
export const MAX_QUEUED_HOST_CALLS = 1_000;
/** A host that sees more unanswered calls than the worker may send stops that worker. */
export const HOST_PENDING_CALL_CEILING = MAX_IN_FLIGHT_HOST_CALLS;
/** The arguments of one host call, as UTF-8 JSON. */
export const MAX_HOST_CALL_BYTES = 4_000_000;

export const LOG_ENTRY_LIMIT = 200;
export const LOG_MESSAGE_CHARACTERS = 2_000;
export const ACTIVITY_ENTRY_LIMIT = 300;

export const STORAGE_MAX_VALUE_BYTES = 262_144;
export const STORAGE_MAX_SCOPE_BYTES = 2_097_152;

export const NETWORK_DEFAULT_TIMEOUT_MS = 15_000;
export const NETWORK_MIN_TIMEOUT_MS = 500;
export const NETWORK_MAX_TIMEOUT_MS = 60_000;
export const NETWORK_DEFAULT_MAX_CHARACTERS = 500_000;
export const NETWORK_MIN_MAX_CHARACTERS = 1_024;
export const NETWORK_MAX_MAX_CHARACTERS = 2_000_000;
export const NETWORK_MAX_HEADERS = 32;
export const NETWORK_MAX_REDIRECTS = 10;

/** Calls that wait for the user or a stream; every `ui.open…` path waits as long. */
export const LONG_HOST_CALL_PATHS: readonly string[] = [
  'ui.confirm',
  'ui.prompt',
  'ui.pick',
  'ui.pickModel',
  'resources.pick',
  'resources.pickFile',
  'resources.pickFolder',
  'resources.saveText',
  'resources.saveJson',
  'models.stream',
  'models.streamSideReply',
];

export const MODEL_MAX_PROMPT_CHARACTERS = 24_000;
export const MODEL_MAX_PROMPT_TOKENS = 6_000;
export const MODEL_MAX_OUTPUT_TOKENS = 2_000;
export const MODEL_REQUEST_TIMEOUT_MS = 30_000;
export const MODEL_STREAM_TIMEOUT_MS = 600_000;
export const MODEL_RATE_LIMIT = 60;
export const MODEL_RATE_WINDOW_MS = 60_000;

/** Stream events the host sends before the worker acknowledges them; more wait, merged, in the host. */
export const MODEL_STREAM_MAX_UNREAD_EVENTS = 16;
/** Text waiting in the host for a worker that does not read; beyond it the stream is stopped. */
export const MODEL_STREAM_MAX_WAITING_CHARACTERS = 262_144;

export const EXTENSION_RESOURCE_MAX_READ_BYTES = 2_097_152;
export const EXTENSION_RESOURCE_DEFAULT_READ_BYTES = 262_144;
export const EXTENSION_RESOURCE_MAX_WRITE_BYTES = 2_097_152;
export const EXTENSION_DOCUMENT_MAX_EXTRACT_CHARS = 300_000;
export const RESOURCE_LIST_DEFAULT_ENTRIES = 1_000;
export const RESOURCE_LIST_MAX_ENTRIES = 5_000;
