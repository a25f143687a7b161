import { useEffect, useState } from 'react';
import { errorMessage, invoke, listen } from '../../lib/backend';
import { MODEL_DOWNLOAD_EVENT, type DownloadProgressEvent } from '../../models/downloads/download-commands';
import {
  guidedLevels,
  guidedModel,
  levelLabel,
  recommendedModels,
} from '../../models/downloads/recommended-models';
import type { LocalAiProgress } from '../../models/local-runtime/local-ai-commands';
import { recordManagedRuntime } from '../../models/local-runtime/managed-record';
import { sameLocalAddress } from '../../models/local-runtime/runtime-definitions';
import type { LocalRuntime } from '../../models/providers/provider-types';
import { useProvidersStore } from '../../models/providers/providers-store';
import { storeFirstModel } from './first-model';
import '../../models/downloads/downloads.css';
import { downloadProgressLine, setUpFreshModel, type FreshModelDeps } from './fresh-model-setup';
import { RecommendedModelText } from '../../models/downloads/RecommendedModelText';

function freshModelDeps(progress: (text: string) => void): FreshModelDeps {
  return {
    detect: () => invoke('detect_local_ai'),
    install: () => invoke('install_local_ai'),
    pull: (model) => invoke('pull_local_ai_model', { model }),
    start: () => invoke('start_local_ai'),
    async ensureProvider(provider) {
      const providers = useProvidersStore.getState();
      const existing = providers.providers.find(
        (candidate) =>
          candidate.type === provider.type && sameLocalAddress(candidate.baseUrl, provider.baseUrl),
      );
      return existing ?? providers.addProvider({ ...provider, apiKey: '' });
    },
    storeFirstModel,
    record: recordManagedRuntime,
    progress,
  };
}

/** While a setup runs, the runtime's and the download's events replace the progress line. */
function useSetupProgress(running: boolean, show: (text: string) => void) {
  useEffect(() => {
    if (!running) return;
    let current = true;
    const stops: (() => void)[] = [];
    const follow = <T,>(event: string, line: (payload: T) => string) =>
      void listen<T>(event, (payload) => current && show(line(payload))).then((stop) =>
        current ? stops.push(stop) : stop(),
      );
    follow<LocalAiProgress>('local-ai:progress', (event) => event.message);
    follow<DownloadProgressEvent>(MODEL_DOWNLOAD_EVENT, downloadProgressLine);
    return () => {
      current = false;
      stops.forEach((stop) => stop());
    };
  }, [running, show]);
}

const DEFAULT_LEVEL = 3;

/**
 * "Set up a fresh private model": one of the runtime's recommended models, picked by a level or
 * chosen by the user, made ready to chat.
 */
export function FreshModelSetup({ runtime, onAdded }: { runtime: LocalRuntime; onAdded: () => void }) {
  const models = recommendedModels(runtime);
  const top = guidedLevels(models);
  const [level, setLevel] = useState(DEFAULT_LEVEL);
  const [choice, setChoice] = useState(() => guidedModel(models, DEFAULT_LEVEL).id);
  const [running, setRunning] = useState(false);
  const [line, setLine] = useState('');
  const [failure, setFailure] = useState('');
  useSetupProgress(running, setLine);

  const setUp = async () => {
    setRunning(true);
    setFailure('');
    try {
      await setUpFreshModel(runtime, choice, freshModelDeps(setLine));
      onAdded();
    } catch (error) {
      setFailure(errorMessage(error));
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="fresh-model-setup" data-runtime={runtime}>
      <label className="fresh-model-level">
        <input
          type="range"
          name="fresh-level"
          min={1}
          max={top}
          step={1}
          value={level}
          disabled={running}
          onChange={(event) => {
            const picked = Number(event.target.value);
            setLevel(picked);
            setChoice(guidedModel(models, picked).id);
          }}
        />
        <span>{levelLabel(level, top)}</span>
      </label>
      <ul className="recommended-models" role="radiogroup" aria-label="Recommended models">
        {models.map((model) => (
          <li key={model.id}>
            <label>
              <input
                type="radio"
                name="fresh-model"
                value={model.id}
                checked={choice === model.id}
                disabled={running}
                onChange={() => setChoice(model.id)}
              />
              <RecommendedModelText model={model} />
            </label>
          </li>
        ))}
      </ul>
      <button type="button" className="primary" disabled={running} onClick={() => void setUp()}>
        Set up this model
      </button>
      {running && line && <p className="muted fresh-model-progress">{line}</p>}
      {failure && (
        <p className="form-error" role="alert">
          {failure}
        </p>
      )}
    </div>
  );
}
