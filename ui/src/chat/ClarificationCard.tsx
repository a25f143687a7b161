// The questions the model asked, answered before the turn goes on.
import { type FormEvent, useState } from 'react';
import type { ClarificationAnswer, ClarificationRequest } from '../agent';

export function ClarificationCard({
  request,
  onSubmit,
}: {
  request: ClarificationRequest;
  onSubmit: (response: {
    requestId: string;
    answers: ClarificationAnswer[];
    finalComment?: string;
  }) => boolean;
}) {
  const [selected, setSelected] = useState<Record<string, string[]>>({});
  const [custom, setCustom] = useState<Record<string, string>>({});
  const [comment, setComment] = useState('');
  const [invalid, setInvalid] = useState(false);

  const toggle = (questionId: string, optionId: string, single: boolean) =>
    setSelected((current) => {
      const chosen = current[questionId] ?? [];
      const next = single
        ? [optionId]
        : chosen.includes(optionId)
          ? chosen.filter((id) => id !== optionId)
          : [...chosen, optionId];
      return { ...current, [questionId]: next };
    });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const answers = request.questions.map((question) => {
      const answer: ClarificationAnswer = {
        questionId: question.id,
        selectedOptionIds: selected[question.id] ?? [],
      };
      const text = custom[question.id]?.trim();
      if (text) answer.customAnswer = text;
      return answer;
    });
    const response = {
      requestId: request.id,
      answers,
      ...(comment.trim() ? { finalComment: comment.trim() } : {}),
    };
    setInvalid(!onSubmit(response));
  };

  return (
    <form className="clarification" onSubmit={submit} aria-label={request.title}>
      <h3>{request.title}</h3>
      {request.description && <p>{request.description}</p>}
      {request.questions.map((question) => (
        <fieldset key={question.id}>
          <legend>{question.title}</legend>
          {question.options.map((option) => (
            <label key={option.id}>
              <input
                type={question.type === 'single_choice' ? 'radio' : 'checkbox'}
                name={question.id}
                checked={(selected[question.id] ?? []).includes(option.id)}
                onChange={() => toggle(question.id, option.id, question.type === 'single_choice')}
              />
              {option.label}
            </label>
          ))}
          {question.allowCustomAnswer && (
            <input
              type="text"
              aria-label="Your own answer"
              value={custom[question.id] ?? ''}
              onChange={(event) =>
                setCustom((current) => ({ ...current, [question.id]: event.target.value }))
              }
            />
          )}
        </fieldset>
      ))}
      {request.allowFinalComment && (
        <textarea
          aria-label="Anything else"
          value={comment}
          onChange={(event) => setComment(event.target.value)}
        />
      )}
      {invalid && <p className="form-error">Please answer every question.</p>}
      <button type="submit" className="primary">
        Continue
      </button>
    </form>
  );
}
