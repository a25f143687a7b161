// The on-device classifier models an extension asked for and could not use yet, each installed
// from here with its progress.
import { type ClassifierInstall, installClassifierModel, useClassifierModels } from '../models/downloads/classifier-models';

function InstallButton({ model, install }: { model: string; install: ClassifierInstall }) {
  switch (install.state) {
    case 'downloading':
      return (
        <button type="button" disabled>
          Installing… {Math.round(install.pct * 100)}%
        </button>
      );
    case 'installed':
      return <span className="extension-card__model-installed">Installed</span>;
    default:
      return (
        <>
          {install.state === 'failed' ? <span className="extension-card__error">{install.error}</span> : null}
          <button type="button" onClick={() => void installClassifierModel(model)}>
            {install.state === 'failed' ? 'Try again' : 'Install'}
          </button>
        </>
      );
  }
}

export function ClassifierModels({ extensionId }: { extensionId: string }) {
  const wanted = useClassifierModels((state) => state.wanted[extensionId]);
  const installs = useClassifierModels((state) => state.installs);
  if (!wanted || wanted.length === 0) return null;
  return (
    <section className="extension-card__models" aria-label="On-device models">
      <h4>On-device models</h4>
      <ul>
        {wanted.map((model) => (
          <li key={model} data-model={model}>
            <code>{model}</code> <InstallButton model={model} install={installs[model] ?? { state: 'missing' }} />
          </li>
        ))}
      </ul>
    </section>
  );
}
