// Redaction of prompts and tool outputs through the backend's Data Protection service.
import { abortError } from '../lib/errors';
import type { DataProtectionRedactionResult, DataProtectionStatus } from './commands';
import {
  buildDataProtectionMessageMetadata,
  mergeResultSpans,
  type DataProtectionMessageMetadata,
  type PageRedactionResult,
} from './metadata';
import { spansInUtf16 } from './positions';
import {
  addDataProtectionRun,
  normalizeDataProtectionStats,
  type DataProtectionRunKind,
  type DataProtectionStats,
} from './stats';

export const DATA_PROTECTION_NOT_SET_UP = 'Data Protection is not set up.';
export const DATA_PROTECTION_STOPPED = 'Data Protection check stopped.';

export interface DataProtectionDeps {
  status(): Promise<DataProtectionStatus>;
  redact(text: string): Promise<DataProtectionRedactionResult>;
  readStats(): Promise<unknown>;
  writeStats(stats: DataProtectionStats): Promise<void>;
  now(): Date;
  wait(ms: number): Promise<void>;
}

export interface PromptProtectionInput {
  sourceText: string;
  /** The text the model receives, when it is not the source text. */
  modelText?: string;
  /** The text the conversation stores, when it is not the source text. */
  storedText?: string;
  keepOriginals: boolean;
  minimumPreviewMs?: number;
  signal?: AbortSignal;
  /** False when the prompt's run was already counted (default true). */
  record?: boolean;
}

export interface ProtectedPrompt {
  content: string;
  modelInputContent: string;
  persistedUserContent: string;
  userMetadata: { dataProtection: DataProtectionMessageMetadata };
  /** What the statistics count of this prompt. */
  run: Pick<DataProtectionRedactionResult, 'changed' | 'spans'>;
}

function checkNotStopped(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw abortError(DATA_PROTECTION_STOPPED);
}

/** Settles like `promise`, or stops with the check's cancellation as soon as `signal` fires. */
function untilStopped<T>(promise: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return promise;
  checkNotStopped(signal);
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError(DATA_PROTECTION_STOPPED));
    signal.addEventListener('abort', onAbort, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort));
  });
}

export class DataProtection {
  /** Runs are recorded one after another, so that parallel runs never lose counts. */
  private recording: Promise<unknown> = Promise.resolve();

  constructor(private readonly deps: DataProtectionDeps) {}

  /** Whether redaction can run; a status that cannot be read counts as not ready. */
  async isReady(): Promise<boolean> {
    try {
      return (await this.deps.status()).ready === true;
    } catch {
      return false;
    }
  }

  /** The service's redaction with span positions in UTF-16 code units of `text`. */
  async redactText(text: string, signal?: AbortSignal): Promise<PageRedactionResult> {
    const result = await untilStopped(this.deps.redact(text), signal);
    return { ...result, spans: spansInUtf16(text, result.spans) };
  }

  async preparePrompt(input: PromptProtectionInput): Promise<ProtectedPrompt> {
    const { signal } = input;
    const started = this.deps.now().getTime();
    checkNotStopped(signal);
    if (!(await this.isReady())) throw new Error(DATA_PROTECTION_NOT_SET_UP);
    checkNotStopped(signal);
    const modelText = input.modelText ?? input.sourceText;
    const storedText = input.storedText ?? input.sourceText;
    const modelResult = await this.redactText(modelText, signal);
    const storedResult =
      storedText === modelText ? modelResult : await this.redactText(storedText, signal);
    checkNotStopped(signal);
    const remaining = (input.minimumPreviewMs ?? 0) - (this.deps.now().getTime() - started);
    if (remaining > 0) await untilStopped(this.deps.wait(remaining), signal);
    const spans = mergeResultSpans(
      { text: modelText, spans: modelResult.spans },
      { text: storedText, spans: storedResult.spans },
    );
    const changed = modelResult.changed || storedResult.changed;
    if (input.record !== false) void this.recordRun({ changed, spans }, 'prompt');
    const stored = buildDataProtectionMessageMetadata(storedResult, storedText, input.keepOriginals);
    return {
      content: modelResult.redacted_text,
      modelInputContent: modelResult.redacted_text,
      persistedUserContent: storedResult.redacted_text,
      userMetadata: {
        dataProtection: {
          ...stored,
          changed,
          spanCount: spans.length,
          categories: [...new Set(spans.map((span) => span.label))].sort(),
          redactedContent: modelResult.redacted_text,
        },
      },
      run: { changed, spans },
    };
  }

  /** Redacts one tool output; the service must be ready. */
  async protectToolOutput(
    text: string,
    options: { signal?: AbortSignal; record?: boolean } = {},
  ): Promise<PageRedactionResult> {
    checkNotStopped(options.signal);
    if (!(await this.isReady())) throw new Error(DATA_PROTECTION_NOT_SET_UP);
    const result = await this.redactText(text, options.signal);
    if (options.record !== false) void this.recordRun(result, 'tool_output');
    return result;
  }

  /** Adds one run to the stored statistics; a failure is ignored. */
  recordRun(
    result: Pick<DataProtectionRedactionResult, 'changed' | 'spans'>,
    kind: DataProtectionRunKind,
  ): Promise<DataProtectionStats | null> {
    const at = this.deps.now();
    const run = this.recording.then(async () => {
      const stats = addDataProtectionRun(
        normalizeDataProtectionStats(await this.deps.readStats()),
        result,
        at,
        kind,
      );
      await this.deps.writeStats(stats);
      return stats;
    });
    const settled = run.catch(() => null);
    this.recording = settled;
    return settled;
  }
}

