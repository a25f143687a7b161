import { useEffect, useMemo, useState } from 'react';
import { errorMessage } from '../../lib/backend';
import type { LocalRuntime } from './download-commands';
import { useDownloadJobs, followDownloadProgress, isActive, type DownloadJob } from './download-jobs';
import { directEntryHint, resolveInstallId } from './install-id';
import { progressText, statusWord } from './job-text';
import { listHubFiles, type ModelCandidate } from './model-search';
import { defaultModel, recommendedModels } from './recommended-models';
import { shellSearchDeps } from './search-deps';
import { useModelSearch } from './use-model-search';
import './downloads.css';
import { RecommendedModelText } from './RecommendedModelText';

export const DOWNLOAD_STARTED = 'Download started. Progress and controls are right here.';
export const DOWNLOAD_FINISHED = 'Download finished. The model is ready to use.';
export const DOWNLOAD_NEEDS_ATTENTION = 'Download needs attention. Retry or remove it below.';
// This platform has no MLX service of its own.
export const SEARCHING = 'Searching for installable models...';
export const NOTHING_FOUND = 'No installable models found. Paste an exact model id or URL to try it directly.';
export const MLX_NOT_MANAGED = 'Downloads are only available for the MLX service installed and managed by Tarn.';

const PLACEHOLDERS: Record<LocalRuntime, string> = {
  ollama: 'Search Ollama models or type llama3.2:latest',
  mlx: 'Search MLX models or paste author/model',
  llamacpp: 'Search GGUF models or paste a Hugging Face URL',
};

interface ModelInstallerProps {
  providerId: string;
  runtime: LocalRuntime;
  baseUrl: string;
}

function JobRow({ job }: { job: DownloadJob }) {
  const { pause, resume, retry, cancel, dismiss } = useDownloadJobs.getState();
  const [error, setError] = useState('');
  const act = (action: () => Promise<void> | void) => () => {
    setError('');
    Promise.resolve(action()).catch((reason: unknown) => setError(errorMessage(reason)));
  };
  const active = isActive(job);
  return (
    <li className="download-job" data-job={job.id} data-status={job.status}>
      <div className="download-job-head">
        <strong>{job.modelId}</strong>
        <span className="download-status">{statusWord(job)}</span>
      </div>
      <progress max={1} value={job.status === 'completed' ? 1 : (job.pct ?? 0)} />
      <div className="muted download-detail">{job.error ?? progressText(job)}</div>
      <div className="download-actions">
        {job.status === 'running' && (
          <button type="button" onClick={act(() => pause(job.id))}>
            Pause
          </button>
        )}
        {job.status === 'paused' && (
          <button type="button" onClick={act(() => resume(job.id))}>
            Resume
          </button>
        )}
        {job.status === 'failed' && (
          <button type="button" onClick={act(() => retry(job.id))}>
            Retry
          </button>
        )}
        {active ? (
          <button type="button" onClick={act(() => cancel(job.id))}>
            Stop
          </button>
        ) : (
          <button type="button" onClick={act(() => dismiss(job.id))}>
            Remove
          </button>
        )}
      </div>
      {error && <p className="warning">{error}</p>}
    </li>
  );
}

function SearchResults({
  runtime,
  query,
  picked,
  onPick,
}: {
  runtime: LocalRuntime;
  query: string;
  picked: ModelCandidate | null;
  onPick: (candidate: ModelCandidate) => void;
}) {
  const search = useModelSearch(runtime, query);
  if (query.trim().length < 2) return null;
  if (search.searching) return <p className="muted model-search-note">{SEARCHING}</p>;
  if (search.error) return <p className="warning model-search-note">{search.error}</p>;
  if (search.answered === '') return null;
  if (search.candidates.length === 0) return <p className="muted model-search-note">{NOTHING_FOUND}</p>;
  return (
    <div className="model-search-results">
      <h4>Matching models</h4>
      <ul aria-label="Matching models">
        {search.candidates.map((candidate) => (
          <li key={candidate.key} data-install-id={candidate.installId}>
            <button
              type="button"
              aria-pressed={picked?.key === candidate.key}
              onClick={() => onPick(candidate)}
            >
              <strong>{candidate.title}</strong> <span className="muted">{candidate.subtitle}</span>
              {candidate.meta.length > 0 && <span className="muted"> · {candidate.meta.join(' · ')}</span>}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

/** The model the installer downloads: a picked search result, the typed text, or the choice. */
async function modelToDownload(
  runtime: LocalRuntime,
  picked: ModelCandidate | null,
  typed: string,
  choice: string,
): Promise<string> {
  if (picked) return picked.installId;
  if (typed.trim() === '') return choice;
  const hint = directEntryHint(runtime, typed);
  if (hint) throw new Error(hint);
  const deps = shellSearchDeps();
  return resolveInstallId(runtime, typed, (repository) => listHubFiles(repository, deps));
}

/** Recommended models of a runtime, a search for any other model, and the provider's downloads. */
export function ModelInstaller({ providerId, runtime, baseUrl }: ModelInstallerProps) {
  const allJobs = useDownloadJobs((state) => state.jobs);
  const jobs = useMemo(() => allJobs.filter((job) => job.providerId === providerId), [allJobs, providerId]);
  const enqueue = useDownloadJobs((state) => state.enqueue);
  const [choice, setChoice] = useState(defaultModel(runtime).id);
  const [typed, setTyped] = useState('');
  const [picked, setPicked] = useState<ModelCandidate | null>(null);
  const [notice, setNotice] = useState('');
  const [startedId, setStartedId] = useState<string | null>(null);

  useEffect(() => {
    void followDownloadProgress();
  }, []);

  const started = jobs.find((job) => job.id === startedId);
  useEffect(() => {
    if (started?.status === 'completed') setNotice(DOWNLOAD_FINISHED);
    if (started?.status === 'failed') setNotice(DOWNLOAD_NEEDS_ATTENTION);
  }, [started?.status]);

  const download = async () => {
    try {
      const modelId = await modelToDownload(runtime, picked, typed, choice);
      const job = await enqueue({ providerId, providerType: runtime, baseUrl, modelId });
      setStartedId(job.id);
      setNotice(DOWNLOAD_STARTED);
    } catch (error) {
      setNotice(errorMessage(error));
    }
  };

  if (runtime === 'mlx') {
    return <p className="muted">{MLX_NOT_MANAGED}</p>;
  }
  const ordered = [...jobs.filter((job) => isActive(job) || job.status === 'failed'), ...jobs.filter((job) => job.status === 'completed' || job.status === 'canceled')];
  return (
    <div className="model-installer" data-runtime={runtime}>
      <ul className="recommended-models" role="radiogroup" aria-label="Recommended models">
        {recommendedModels(runtime).map((model) => (
          <li key={model.id}>
            <label>
              <input
                type="radio"
                name={`model-${providerId}`}
                value={model.id}
                checked={!typed && choice === model.id}
                onChange={() => {
                  setChoice(model.id);
                  setTyped('');
                  setPicked(null);
                }}
              />
              <RecommendedModelText model={model} />
            </label>
          </li>
        ))}
      </ul>
      <input
        type="text"
        className="model-id-field"
        placeholder={PLACEHOLDERS[runtime]}
        value={typed}
        onChange={(event) => {
          setTyped(event.target.value);
          setPicked(null);
        }}
      />
      <SearchResults runtime={runtime} query={typed} picked={picked} onPick={setPicked} />
      <button type="button" className="primary" onClick={() => void download()}>
        Download
      </button>
      {notice && <p className="muted download-notice">{notice}</p>}
      {ordered.length > 0 && (
        <ul className="download-jobs" aria-label="Downloads">
          {ordered.map((job) => (
            <JobRow key={job.id} job={job} />
          ))}
        </ul>
      )}
    </div>
  );
}
