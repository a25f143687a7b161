// Data Protection of a prompt sent from the window: redacted before any other preparation sees it,
// or refused when it cannot be checked.
import type { PreparationOutcome } from '../agent/assistant/assistant-types';
import { isAbortError } from '../tools/errors';
import { DATA_PROTECTION_NOT_SET_UP, type DataProtection } from './protection';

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
 * The preparation of a send under `choice`: the prompt is redacted first and `next` prepares the
 * redacted text; with only tool outputs protected, the service must be ready. Undefined when
 * nothing is protected. A prompt sent from its review was counted in the statistics when it was
 * first checked: its send checks it again (the review may have changed it) without counting it.
 */
export function protectedPreparation(
  protection: Pick<DataProtection, 'preparePrompt' | 'isReady'>,
  choice: ProtectionChoice,
  content: string,
  next: (content: string) => Preparation | undefined,
  options: { reviewed?: boolean } = {},
): Preparation | undefined {
  if (!choice.prompts && !choice.toolOutputs) return next(content);
  return async (signal) => {
    let redacted;
    try {
      if (choice.prompts) {
        redacted = await protection.preparePrompt({
          sourceText: content,
          keepOriginals: choice.keepOriginals,
          signal,
          record: options.reviewed !== true,
        });
      } else if (!(await protection.isReady())) {
        throw new Error(DATA_PROTECTION_NOT_SET_UP);
      }
    } catch (error) {
      refuse(error);
    }
    const inner = next(redacted?.content ?? content);
    const outcome: PreparationOutcome = inner ? await inner(signal) : { kind: 'prepared', message: {} };
    if (outcome.kind === 'cancelled' || !redacted) return outcome;
    const { message } = outcome;
    return {
      kind: 'prepared',
      message: {
        content: message.content ?? redacted.content,
        modelInputContent: message.modelInputContent ?? redacted.modelInputContent,
        persistedUserContent: redacted.persistedUserContent,
        userMetadata: { ...message.userMetadata, ...redacted.userMetadata },
      },
    };
  };
}
