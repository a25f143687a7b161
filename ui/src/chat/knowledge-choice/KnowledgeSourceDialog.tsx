// Asks which knowledge sources a send may use, one switch per offered source.
import { useEffect, useId, useState } from 'react';
import { useSourceChoice } from '../../agent';

export function KnowledgeSourceDialog() {
  const offers = useSourceChoice((state) => state.offers);
  const answer = useSourceChoice((state) => state.answer);
  const titleId = useId();
  const [chosen, setChosen] = useState<Record<string, string[]>>({});
  const [remember, setRemember] = useState(false);
  useEffect(() => {
    setChosen({});
    setRemember(false);
  }, [offers]);
  if (!offers) return null;
  const canRemember = offers.some((offer) => offer.provider.allowChat);
  const toggle = (providerId: string, scopeId: string, on: boolean) =>
    setChosen((current) => {
      const ids = (current[providerId] ?? []).filter((id) => id !== scopeId);
      return { ...current, [providerId]: on ? [...ids, scopeId] : ids };
    });

  return (
    <div className="delete-chat__backdrop">
      <div className="delete-chat knowledge-choice" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h3 id={titleId}>Choose knowledge sources</h3>
        {offers.map(({ provider, scopes }) => (
          <fieldset key={provider.id} className="knowledge-choice__provider">
            <legend>{provider.label}</legend>
            {scopes.map((scope) => (
              <label key={scope.id} className="knowledge-choice__scope">
                <input
                  type="checkbox"
                  name={`knowledge-source-${provider.id}-${scope.id}`}
                  checked={chosen[provider.id]?.includes(scope.id) ?? false}
                  onChange={(event) => toggle(provider.id, scope.id, event.target.checked)}
                />
                <span>{scope.label}</span>
                {scope.description && <small>{scope.description}</small>}
              </label>
            ))}
          </fieldset>
        ))}
        {canRemember && (
          <label className="knowledge-choice__remember">
            <input type="checkbox" checked={remember} onChange={(event) => setRemember(event.target.checked)} />
            <span>Remember for this chat</span>
          </label>
        )}
        <div className="delete-chat__actions">
          <button type="button" onClick={() => answer(null)}>
            Cancel
          </button>
          <button type="button" className="primary" onClick={() => answer({ chosen, remember })}>
            Send
          </button>
        </div>
      </div>
    </div>
  );
}
