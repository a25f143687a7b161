import { useEffect, useState } from 'react';
import { invokeOptional } from '../lib/optional-command';
import { modelEndpoints } from '../models/endpoints';


function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    invokeOptional('plugin:app|version')
      .then((answer) => {
        if (current && typeof answer === 'string') setVersion(answer);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, []);
  return version;
}

export function WelcomeStep({
  onGetStarted,
  onRestore,
}: {
  onGetStarted: () => void;
  onRestore: () => void;
}) {
  const version = useAppVersion();
  const openProductPage = () => {
    void invokeOptional('plugin:shell|open', { path: modelEndpoints().productWebPage }).catch(
      () => undefined,
    );
  };
  return (
    <section className="onboarding-step welcome-step" data-step="welcome">
      <h1>Welcome to Vesk Tarn</h1>
      <p>
        Your extensible personal assistant that thinks, builds, and ships right from your desktop. Talk
        to it here, from a dedicated secure mobile app, or from Discord, Telegram, and WhatsApp.
      </p>
      <button type="button" className="primary" onClick={onGetStarted}>
        Get Started
      </button>
      <button type="button" className="link" onClick={onRestore}>
        Restore with Data Sync
      </button>
      {version && (
        <button type="button" className="link version" onClick={openProductPage}>
          v{version}
        </button>
      )}
    </section>
  );
}
