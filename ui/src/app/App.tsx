import { useEffect, useState } from 'react';
import { hideBootSplash } from '../boot/splash';
import {
  OPEN_CLOUD_SETTINGS_EVENT,
  signInLinkHandler,
  useCloudAccount,
  usePendingApprovalRefresh,
} from '../account';
import { useCatalogLinkStore } from '../extensions';
import { invoke } from '../lib/backend';
import { catalogEntryOfLink, watchDeepLinks } from './deep-links';
import { OnboardingWizard } from '../onboarding';
import { ErrorScreen } from './ErrorScreen';
import { MainShell } from './MainShell';
import { connectRelayHostFiles } from './relay-host-files';
import { isMainShellActive, runStagedStart, useStartupStore } from '../startup';
import { runStartAttempt } from './start-task';
import { buildStartupPlan } from './startup-plan';
import { useDataSyncScheduler, useQuitFlush } from '../sync';

connectRelayHostFiles();

/** Shown while a later start decides, once the boot splash is gone. */
function StartSplash() {
  return (
    <div className="start-splash" role="status" data-screen="splash">
      <p className="boot-splash-status">Loading your tarnspace</p>
      <div className="boot-splash-progress" />
    </div>
  );
}

/** The root: runs the start and shows the error screen, onboarding or the main shell. */
export function App() {
  const attempt = useStartupStore((state) => state.startupAttempt);
  const startupError = useStartupStore((state) => state.startupError);
  const showOnboarding = useStartupStore((state) => state.showOnboarding);
  const restart = useStartupStore((state) => state.restart);
  const mainShellActive = isMainShellActive({ startupError, showOnboarding });
  useDataSyncScheduler(mainShellActive);
  usePendingApprovalRefresh(startupError === null && showOnboarding !== null);
  useQuitFlush();
  const [resumeSyncRestoreToken, setResumeSyncRestoreToken] = useState(0);

  useEffect(() => {
    let unmounted = false;
    const superseded = () => unmounted || useStartupStore.getState().startupAttempt !== attempt;
    void runStartAttempt(attempt, superseded);
    return () => {
      unmounted = true;
    };
  }, [attempt]);

  useEffect(() => {
    const onSignInLink = signInLinkHandler((url) => {
      void useCloudAccount
        .getState()
        .handleDeepLink(url)
        .then(() => {
          if (useStartupStore.getState().showOnboarding) setResumeSyncRestoreToken((token) => token + 1);
          else window.dispatchEvent(new Event(OPEN_CLOUD_SETTINGS_EVENT));
        });
    });
    return watchDeepLinks((link) => {
      const entryId = catalogEntryOfLink(link);
      if (entryId) useCatalogLinkStore.getState().request(entryId);
      else onSignInLink(link);
    });
  }, []);

  useEffect(() => {
    if (showOnboarding !== null) hideBootSplash();
  }, [showOnboarding]);

  useEffect(() => {
    if (mainShellActive) return runStagedStart(buildStartupPlan());
    invoke('sync_set_background_work_enabled', { enabled: false }).catch(() => undefined);
    return undefined;
  }, [mainShellActive]);

  if (startupError !== null) return <ErrorScreen message={startupError} onRetry={restart} />;
  if (showOnboarding === null) return <StartSplash />;
  if (showOnboarding) return <OnboardingWizard onComplete={restart} resumeSyncRestoreToken={resumeSyncRestoreToken} />;
  return <MainShell />;
}
