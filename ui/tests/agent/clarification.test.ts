import { describe, expect, it } from 'vitest';
import {
  checkClarificationResponse,
  readClarificationRequest,
} from '../../src/agent/loop/clarification';

const options = [
  { id: 'a', label: 'A' },
  { id: 'b', label: 'B' },
];
const valid = {
  title: ' Choose ',
  questions: [
    { id: 'one', type: 'single_choice', title: 'One?', options },
    { id: 'many', type: 'multiple_choice', title: 'Many?', options, allowCustomAnswer: false },
  ],
};
const context = {
  toolCallId: 'call',
  conversationId: 'conv',
  now: () => new Date('2026-03-01T00:00:00Z'),
};

describe('reading a question set', () => {
  it('fills defaults and a random id', () => {
    const request = readClarificationRequest(valid, context)!;
    expect(request.id).toMatch(/^clarification_[a-z0-9]{10}$/);
    expect(request).toMatchObject({
      title: 'Choose',
      allowFinalComment: true,
      status: 'pending',
      toolCallId: 'call',
      createdAt: '2026-03-01T00:00:00.000Z',
    });
    expect(request.questions[0]?.allowCustomAnswer).toBe(true);
  });

  it.each([
    ['no questions', { ...valid, questions: [] }],
    [
      'six questions',
      {
        ...valid,
        questions: Array.from({ length: 6 }, (_, index) => ({
          ...valid.questions[0],
          id: `q${index}`,
        })),
      },
    ],
    ['a long title', { ...valid, title: 'x'.repeat(81) }],
    ['repeated question ids', { ...valid, questions: [valid.questions[0], valid.questions[0]] }],
    ['an upper-case id', { ...valid, questions: [{ ...valid.questions[0], id: 'One' }] }],
    [
      'a single option',
      { ...valid, questions: [{ ...valid.questions[0], options: [options[0]] }] },
    ],
    [
      'two recommended single-choice options',
      {
        ...valid,
        questions: [
          { ...valid.questions[0], options: options.map((o) => ({ ...o, recommended: true })) },
        ],
      },
    ],
    ['an unknown type', { ...valid, questions: [{ ...valid.questions[0], type: 'free_text' }] }],
  ])('refuses %s', (_, input) => {
    expect(readClarificationRequest(input as Record<string, unknown>, context)).toBeNull();
  });
});

describe('checking the answers', () => {
  const request = readClarificationRequest({ ...valid, id: 'req' }, context)!;
  const answer = (questionId: string, selectedOptionIds: unknown, customAnswer?: unknown) => ({
    questionId,
    selectedOptionIds,
    customAnswer,
  });

  it('accepts valid answers, dropping repeats and blank comments', () => {
    const checked = checkClarificationResponse(request, {
      requestId: 'req',
      answers: [answer('one', [], ' my own '), answer('many', ['a', 'a', 'b'])],
      finalComment: '   ',
    });
    expect(checked).toEqual({
      ok: true,
      value: {
        requestId: 'req',
        answers: [
          { questionId: 'one', selectedOptionIds: [], customAnswer: 'my own' },
          { questionId: 'many', selectedOptionIds: ['a', 'b'] },
        ],
      },
    });
  });

  it.each([
    ['not an object', 'yes', 'Response must be an object.'],
    ['another request', { requestId: 'old', answers: [] }, 'These questions are no longer active.'],
    ['no answer list', { requestId: 'req' }, 'Answers are required.'],
    [
      'an answer that is not an object',
      { requestId: 'req', answers: [1] },
      'Each answer must be an object.',
    ],
    [
      'a missing question id',
      { requestId: 'req', answers: [{}] },
      'answer.questionId is required.',
    ],
    [
      'a long question id',
      { requestId: 'req', answers: [answer('q'.repeat(49), [])] },
      'answer.questionId is out of range.',
    ],
    [
      'a bad question id',
      { requestId: 'req', answers: [answer('Bad!', [])] },
      'answer.questionId is not valid.',
    ],
    [
      'two answers to one question',
      { requestId: 'req', answers: [answer('one', ['a']), answer('one', ['b'])] },
      'Each question needs one answer.',
    ],
    [
      'a missing answer',
      { requestId: 'req', answers: [answer('many', ['a'])] },
      'Please answer this question.',
    ],
    [
      'options that are not a list',
      { requestId: 'req', answers: [answer('one', 'a'), answer('many', ['a'])] },
      'Selected options must be a list.',
    ],
    [
      'an unknown option',
      { requestId: 'req', answers: [answer('one', ['z']), answer('many', ['a'])] },
      'Answer references an unknown option.',
    ],
    [
      'two options for a single choice',
      { requestId: 'req', answers: [answer('one', ['a', 'b']), answer('many', ['a'])] },
      'Choose one option.',
    ],
    [
      'a custom answer where none is allowed',
      { requestId: 'req', answers: [answer('one', ['a']), answer('many', [], 'mine')] },
      'Custom answers are not allowed.',
    ],
    [
      'nothing chosen in a multiple choice',
      { requestId: 'req', answers: [answer('one', ['a']), answer('many', [])] },
      'Choose at least one option.',
    ],
    [
      'a long custom answer',
      { requestId: 'req', answers: [answer('one', [], 'x'.repeat(501)), answer('many', ['a'])] },
      'Answer text is too long.',
    ],
    [
      'an unknown question',
      {
        requestId: 'req',
        answers: [answer('one', ['a']), answer('many', ['a']), answer('extra', ['a'])],
      },
      'Answer references an unknown question.',
    ],
  ])('refuses %s', (_, response, message) => {
    expect(checkClarificationResponse(request, response)).toEqual({ ok: false, message });
  });
});
