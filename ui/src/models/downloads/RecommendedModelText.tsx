import type { RecommendedModel } from './recommended-models';

/** A recommended model's name, download size, detail word and summary, as a choice shows them. */
export function RecommendedModelText({ model }: { model: RecommendedModel }) {
  return (
    <>
      <strong>{model.label}</strong> <span className="muted">{model.size}</span>{' '}
      <span className="tag">{model.detail}</span>
      {model.summary && <span className="muted model-summary">{model.summary}</span>}
    </>
  );
}
