// Data Protection of a prompt sent from the window: redacted before any other preparation sees it,
// or refused when it cannot be checked.
import { isAbortError } from '../lib/errors';
import { DATA_PROTECTION_NOT_SET_UP, type DataProtection } from './protection';

export interface PreparedUserMessage {
  content?: string;
  persistedUserContent?: string;
  modelInputContent?: string;
  userMetadata?: Record<string, unknown>;
}

/** A preparation may end the send with its own reply instead of a model turn. */
export type PreparationOutcome =
  | { kind: 'prepared'; message: PreparedUserMessage }
  | { kind: 'cancelled'; title: string; content: string };

export const PROMPT_CHECK_STOPPED_TEXT = 'Data Protection check stopped. Nothing was sent.';
export const PROMPT_UNCHECKED_TEXT = 'Data Protection could not check this prompt. Nothing was sent.';

/** What the window protects; its switches in Settings. */
export interface ProtectionChoice {
  prompts: boolean;
  toolOutputs: boolean;
  keepOriginals: boolean;
}

export type Preparation = (signal: AbortSignal) => Promise<PreparationOutcome>;

const refusals = new WeakMap<object, string>();

/** The text a refused prompt shows in place of its own, when Data Protection refused it. */
export function refusedPromptText(error: unknown): string | null {
  return typeof error === 'object' && error !== null ? (refusals.get(error) ?? null) : null;
}

function refuse(error: unknown): never {
  const failure = error instanceof Error ? error : new Error(String(error));
  refusals.set(failure, isAbortError(failure) ? PROMPT_CHECK_STOPPED_TEXT : PROMPT_UNCHECKED_TEXT);
  throw failure;
}

/**
 * The preparation of a send under `choice`. The typed text (and `modelInput`, the text a skill
 * expands it to) is redacted before `next` prepares it; whatever `next` then adds to what the
 * model receives (knowledge context, the workspace preflight's brief) is redacted with it, so
 * nothing reaches the model unchecked. With only tool outputs protected, the service must be
 * ready. A prompt sent from its review was counted in the statistics when it was first checked:
 * its send checks it again (the review may have changed it) without counting it.
 */
export function protectedPreparation(
  protection: Pick<DataProtection, 'preparePrompt' | 'isReady' | 'recordRun'>,
  choice: ProtectionChoice,
  content: string,
  next: (content: string) => Preparation | undefined,
  options: { reviewed?: boolean; modelInput?: string } = {},
): Preparation | undefined {
  if (!choice.prompts && !choice.toolOutputs) return next(content);
  const record = options.reviewed !== true;
  const prepareNext = async (text: string, signal: AbortSignal): Promise<PreparationOutcome> => {
    const inner = next(text);
    return inner ? inner(signal) : { kind: 'prepared', message: {} };
  };
  return async (signal) => {
    if (!choice.prompts) {
      try {
        if (!(await protection.isReady())) throw new Error(DATA_PROTECTION_NOT_SET_UP);
      } catch (error) {
        refuse(error);
      }
      return prepareNext(content, signal);
    }
    const check = (modelText: string | undefined) =>
      protection
        .preparePrompt({
          sourceText: content,
          modelText,
          keepOriginals: choice.keepOriginals,
          signal,
          record: false,
        })
        .catch(refuse);
    const typed = await check(options.modelInput);
    const outcome = await prepareNext(typed.persistedUserContent, signal);
    if (outcome.kind === 'cancelled') {
      if (record) void protection.recordRun(typed.run, 'prompt');
      return outcome;
    }
    const { message } = outcome;
    const added =
      message.modelInputContent !== undefined && message.modelInputContent !== typed.modelInputContent;
    const sent = added ? await check(message.modelInputContent) : typed;
    if (record) void protection.recordRun(sent.run, 'prompt');
    return {
      kind: 'prepared',
      message: {
        content: message.content ?? typed.persistedUserContent,
        modelInputContent: sent.modelInputContent,
        persistedUserContent: typed.persistedUserContent,
        userMetadata: { ...message.userMetadata, ...sent.userMetadata },
      },
    };
  };
}
