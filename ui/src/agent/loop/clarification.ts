import { isJsonRecord } from '../../lib/json-record';
// The question sets the model may show the user, and the checks of the user's answers.

export type ClarificationQuestionType = 'single_choice' | 'multiple_choice';

export interface ClarificationOption {
  id: string;
  label: string;
  description?: string;
  recommended?: boolean;
}

export interface ClarificationQuestion {
  id: string;
  type: ClarificationQuestionType;
  title: string;
  description?: string;
  options: ClarificationOption[];
  allowCustomAnswer: boolean;
}

export interface ClarificationAnswer {
  questionId: string;
  selectedOptionIds: string[];
  customAnswer?: string;
}

export interface ClarificationRequest {
  id: string;
  conversationId?: string;
  sessionId?: string;
  assistantMessageId?: string;
  toolCallId: string;
  title: string;
  description?: string;
  questions: ClarificationQuestion[];
  allowFinalComment: boolean;
  status: 'pending';
  createdAt: string;
  submittedAt: string | null;
  answers: ClarificationAnswer[] | null;
  finalComment: string | null;
}

export interface ClarificationResponse {
  requestId: string;
  answers: ClarificationAnswer[];
  finalComment?: string;
}

export const INVALID_CLARIFICATION_MESSAGE =
  'Questions could not be shown because the request was not valid. Ask again with a shorter, valid set of questions.';
export const INACTIVE_CLARIFICATION_MESSAGE = 'These questions are no longer active.';

const ID_PATTERN = /^[a-z0-9_-]+$/;
const MAX_ID_LENGTH = 48;
const RANDOM_ID_ALPHABET = 'abcdefghijklmnopqrstuvwxyz0123456789';

type Checked<T> = { ok: true; value: T } | { ok: false; message: string };

class Invalid extends Error {}

function requiredText(value: unknown, max: number): string {
  const text = typeof value === 'string' ? value.trim() : '';
  if (text === '' || text.length > max) throw new Invalid();
  return text;
}

function optionalText(value: unknown, max: number): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'string') throw new Invalid();
  const text = value.trim();
  if (text.length > max) throw new Invalid();
  return text === '' ? undefined : text;
}

const textOrEmpty = (value: unknown) => (typeof value === 'string' ? value : '');

function isValidId(value: unknown): value is string {
  return typeof value === 'string' && value.length <= MAX_ID_LENGTH && ID_PATTERN.test(value);
}

function uniqueIds(ids: string[]): void {
  if (!ids.every(isValidId) || new Set(ids).size !== ids.length) throw new Invalid();
}

function readOption(value: unknown): ClarificationOption {
  if (!isJsonRecord(value)) throw new Invalid();
  const option: ClarificationOption = {
    id: textOrEmpty(value.id),
    label: requiredText(value.label, 80),
  };
  const description = optionalText(value.description, 160);
  if (description !== undefined) option.description = description;
  if (value.recommended !== undefined) {
    if (typeof value.recommended !== 'boolean') throw new Invalid();
    option.recommended = value.recommended;
  }
  return option;
}

function readQuestion(value: unknown): ClarificationQuestion {
  if (!isJsonRecord(value)) throw new Invalid();
  if (value.type !== 'single_choice' && value.type !== 'multiple_choice') throw new Invalid();
  if (!Array.isArray(value.options) || value.options.length < 2 || value.options.length > 6) {
    throw new Invalid();
  }
  const options = value.options.map(readOption);
  uniqueIds(options.map((option) => option.id));
  if (value.type === 'single_choice' && options.filter((option) => option.recommended).length > 1) {
    throw new Invalid();
  }
  const question: ClarificationQuestion = {
    id: textOrEmpty(value.id),
    type: value.type,
    title: requiredText(value.title, 120),
    options,
    allowCustomAnswer: value.allowCustomAnswer !== false,
  };
  const description = optionalText(value.description, 240);
  if (description !== undefined) question.description = description;
  return question;
}

function randomSuffix(length: number): string {
  const bytes = crypto.getRandomValues(new Uint8Array(length));
  return Array.from(bytes, (byte) => RANDOM_ID_ALPHABET[byte % RANDOM_ID_ALPHABET.length]).join('');
}

export interface ClarificationContext {
  conversationId?: string;
  sessionId?: string;
  assistantMessageId?: string;
  toolCallId: string;
  now?: () => Date;
}

/** Turns the model's input into a pending question set, or null when the input is not valid. */
export function readClarificationRequest(
  input: Record<string, unknown>,
  context: ClarificationContext,
): ClarificationRequest | null {
  try {
    if (
      !Array.isArray(input.questions) ||
      input.questions.length < 1 ||
      input.questions.length > 5
    ) {
      throw new Invalid();
    }
    const questions = input.questions.map(readQuestion);
    uniqueIds(questions.map((question) => question.id));
    const givenId = typeof input.id === 'string' && input.id.trim() !== '' ? input.id.trim() : null;
    const request: ClarificationRequest = {
      id: givenId ?? `clarification_${randomSuffix(10)}`,
      conversationId: context.conversationId,
      sessionId: context.sessionId,
      assistantMessageId: context.assistantMessageId,
      toolCallId: context.toolCallId,
      title: requiredText(input.title, 80),
      questions,
      allowFinalComment: input.allowFinalComment !== false,
      status: 'pending',
      createdAt: (context.now?.() ?? new Date()).toISOString(),
      submittedAt: null,
      answers: null,
      finalComment: null,
    };
    const description = optionalText(input.description, 240);
    if (description !== undefined) request.description = description;
    return request;
  } catch (error) {
    if (error instanceof Invalid) return null;
    throw error;
  }
}

const fail = (message: string): Checked<never> => ({ ok: false, message });

function blankToAbsent(value: unknown): unknown {
  return typeof value === 'string' && value.trim() === '' ? undefined : value;
}

function checkQuestionId(value: unknown): string | null {
  if (typeof value !== 'string' || value.trim() === '') return 'answer.questionId is required.';
  if (value.length > MAX_ID_LENGTH) return 'answer.questionId is out of range.';
  if (!ID_PATTERN.test(value)) return 'answer.questionId is not valid.';
  return null;
}

function checkAnswer(
  question: ClarificationQuestion,
  raw: Record<string, unknown> | undefined,
): Checked<ClarificationAnswer> {
  if (!raw) return fail('Please answer this question.');
  const selectedRaw = raw.selectedOptionIds;
  if (selectedRaw !== undefined && !Array.isArray(selectedRaw)) {
    return fail('Selected options must be a list.');
  }
  const selected: string[] = [];
  for (const id of selectedRaw ?? []) {
    if (!isValidId(id)) return fail('Selected option id is not valid.');
    if (!question.options.some((option) => option.id === id)) {
      return fail('Answer references an unknown option.');
    }
    if (!selected.includes(id)) selected.push(id);
  }
  const customRaw = blankToAbsent(raw.customAnswer);
  let customAnswer: string | undefined;
  if (customRaw !== undefined) {
    if (typeof customRaw !== 'string') return fail('Answer text must be text.');
    customAnswer = customRaw.trim();
    if (customAnswer.length > 500) return fail('Answer text is too long.');
    if (!question.allowCustomAnswer) return fail('Custom answers are not allowed.');
  }
  if (question.type === 'single_choice' && selected.length > 1) return fail('Choose one option.');
  if (selected.length === 0 && customAnswer === undefined) {
    return fail(
      question.type === 'multiple_choice'
        ? 'Choose at least one option.'
        : 'Please answer this question.',
    );
  }
  const answer: ClarificationAnswer = { questionId: question.id, selectedOptionIds: selected };
  if (customAnswer !== undefined) answer.customAnswer = customAnswer;
  return { ok: true, value: answer };
}

/** Checks the user's response against its question set; the first failure gives the message. */
export function checkClarificationResponse(
  request: ClarificationRequest,
  response: unknown,
): Checked<ClarificationResponse> {
  if (!isJsonRecord(response)) return fail('Response must be an object.');
  if (response.requestId !== request.id) return fail(INACTIVE_CLARIFICATION_MESSAGE);
  if (!Array.isArray(response.answers)) return fail('Answers are required.');
  const byQuestion = new Map<string, Record<string, unknown>>();
  for (const answer of response.answers) {
    if (!isJsonRecord(answer)) return fail('Each answer must be an object.');
    const problem = checkQuestionId(answer.questionId);
    if (problem) return fail(problem);
    const questionId = answer.questionId as string;
    if (byQuestion.has(questionId)) return fail('Each question needs one answer.');
    byQuestion.set(questionId, answer);
  }
  const answers: ClarificationAnswer[] = [];
  for (const question of request.questions) {
    const checked = checkAnswer(question, byQuestion.get(question.id));
    if (!checked.ok) return checked;
    answers.push(checked.value);
  }
  const known = new Set(request.questions.map((question) => question.id));
  if ([...byQuestion.keys()].some((id) => !known.has(id))) {
    return fail('Answer references an unknown question.');
  }
  const result: ClarificationResponse = { requestId: request.id, answers };
  if (request.allowFinalComment) {
    const comment = blankToAbsent(response.finalComment);
    if (comment !== undefined) {
      if (typeof comment !== 'string') return fail('The final comment must be text.');
      if (comment.trim().length > 1000) return fail('The final comment is too long.');
      result.finalComment = comment.trim();
    }
  }
  return { ok: true, value: result };
}
