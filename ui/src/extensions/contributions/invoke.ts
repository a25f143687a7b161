// How contribution code reaches an extension, and where a failing call is recorded.

/** Runs `command` of the extension with `args`; answers what its `run` returned. */
export type ContributionInvoker = (extensionId: string, command: string, args: unknown[]) => Promise<unknown>;

/** Records a failed call on the extension (its log and its latest run-time error). */
export type FailureRecorder = (extensionId: string, message: string, data: Record<string, unknown>) => void;

export const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export const nonBlank = (value: unknown): string | undefined =>
  typeof value === 'string' && value.trim() !== '' ? value : undefined;
