// Redaction of tool outputs before the model sees them, remembered per call and text, and of what
// the user writes while a protected turn runs.
import type { RedactTexts } from '../../data-protection';
import type { ContentBlock, ModelMessage } from '../../models/adapters/types';
import { type ModelContent, modelContentText } from '../../tools';
import { isAbortError } from './cancellation';
import { DATA_PROTECTION_FAILED_TEXT } from './texts';

export type RedactText = (text: string, signal?: AbortSignal) => Promise<string>;

const notSetUp = () => Promise.reject(new Error('Data Protection is not set up.'));

/** The redactor of a turn that has none: every output is withheld. */
export const refuseToolOutput: RedactText = notSetUp;

/** The user-text redactor of a turn that has none: nothing the user writes is sent. */
const refuseUserTexts: RedactTexts = notSetUp;

/**
 * What redacts the texts the user adds to a turn whose prompt was protected (null for another
 * turn); without a redactor nothing of them is sent.
 */
export const userTextRedactor = (promptProtected: boolean, redact?: RedactTexts) =>
  promptProtected ? (redact ?? refuseUserTexts) : null;

/** The redactor of one text over a redactor of several. */
export const redactingOne =
  (redact: RedactTexts): RedactText =>
  async (text, signal) =>
    (await redact([text], signal))[0] ?? '';

const cacheKey = (toolUseId: string, content: ModelContent) =>
  `${toolUseId}\u0000${modelContentText(content)}`;

export class ToolOutputProtection {
  /** Messages before this index have been through redaction. */
  private protectedPrefix = 0;
  private readonly cache = new Map<string, ModelContent>();

  constructor(
    private readonly redact: RedactText,
    private readonly signal?: AbortSignal,
  ) {}

  /**
   * Redacts each text part. A failure other than cancellation replaces every text part with the
   * failure sentence; `failed` then tells the caller.
   */
  async protectContent(content: ModelContent): Promise<{ content: ModelContent; failed: boolean }> {
    try {
      if (typeof content === 'string')
        return { content: await this.redact(content, this.signal), failed: false };
      const blocks: ContentBlock[] = [];
      for (const block of content) {
        blocks.push(
          block.type === 'text'
            ? { type: 'text', text: await this.redact(block.text, this.signal) }
            : block,
        );
      }
      return { content: blocks as ModelContent, failed: false };
    } catch (error) {
      if (isAbortError(error) || this.signal?.aborted) throw error;
      const replaced =
        typeof content === 'string'
          ? DATA_PROTECTION_FAILED_TEXT
          : content.map((block) =>
              block.type === 'text'
                ? { type: 'text' as const, text: DATA_PROTECTION_FAILED_TEXT }
                : block,
            );
      return { content: replaced, failed: true };
    }
  }

  /** Remembers a result that already went through redaction. */
  learn(toolUseId: string, content: ModelContent): void {
    this.cache.set(cacheKey(toolUseId, content), content);
  }

  /** Redacts every tool result after the protected prefix; the whole list is protected after. */
  async protectMessages(messages: ModelMessage[]): Promise<ModelMessage[]> {
    const result = [...messages];
    for (let index = this.protectedPrefix; index < result.length; index++) {
      const message = result[index]!;
      if (typeof message.content === 'string') continue;
      let changed = false;
      const content: ContentBlock[] = [];
      for (const block of message.content) {
        if (block.type !== 'tool_result') {
          content.push(block);
          continue;
        }
        const key = cacheKey(block.tool_use_id, block.content);
        let protectedContent = this.cache.get(key);
        if (protectedContent === undefined) {
          protectedContent = (await this.protectContent(block.content)).content;
          this.cache.set(key, protectedContent);
          this.learn(block.tool_use_id, protectedContent);
        }
        if (protectedContent !== block.content) changed = true;
        content.push({ ...block, content: protectedContent });
      }
      if (changed) result[index] = { ...message, content };
    }
    this.protectedPrefix = result.length;
    return result;
  }

  /** After the list was replaced by a compacted one, everything is checked again. */
  reset(): void {
    this.protectedPrefix = 0;
  }
}

/** How a turn protects what the user writes while it runs; null parts go as they are. */
export interface UserTextProtection {
  /** Redacts steering texts. */
  redact: RedactTexts | null;
  /** Redacts the answers to the model's questions. */
  answers: ToolOutputProtection | null;
}

/**
 * While the turn's prompt was protected, what the user writes during the turn is too. Answers to
 * the model's questions are tool results the user wrote: either switch protects them.
 */
export function userTextProtection(turn: {
  promptProtected: boolean;
  redact?: RedactTexts;
  toolOutputs: ToolOutputProtection | null;
  signal?: AbortSignal;
}): UserTextProtection {
  const redact = userTextRedactor(turn.promptProtected, turn.redact);
  const answers =
    turn.toolOutputs ?? (redact ? new ToolOutputProtection(redactingOne(redact), turn.signal) : null);
  return { redact, answers };
}
