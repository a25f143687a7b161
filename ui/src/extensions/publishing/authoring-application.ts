// The account's application to publish signed extensions: read from and filed with the account
// service, and forgotten whenever the signed-in session changes.
import { create } from 'zustand';
import { isSessionExpired, useCloudAccount } from '../../account';

export const APPLICATION_PATH = 'api/app/extension-authoring/application';

export interface AuthoringApplication {
  status: 'pending' | 'needs_info' | 'rejected';
  discordUsername: string | null;
}

interface ApplicationState {
  application: AuthoringApplication | null;
  loaded: boolean;
  loading: boolean;
  submitting: boolean;
  error: string | null;
}

const INITIAL: ApplicationState = { application: null, loaded: false, loading: false, submitting: false, error: null };

export const useAuthoringApplication = create<ApplicationState>(() => INITIAL);

const sessionToken = () => useCloudAccount.getState().authState?.sessionToken ?? null;

useCloudAccount.subscribe((state, previous) => {
  if (state.authState?.sessionToken !== previous.authState?.sessionToken || state.user?.id !== previous.user?.id) {
    useAuthoringApplication.setState(INITIAL);
  }
});

function readApplication(answer: unknown): AuthoringApplication | null {
  const application = answer !== null && typeof answer === 'object' ? (answer as { application?: unknown }).application : null;
  if (application === null || typeof application !== 'object') return null;
  const record = application as Record<string, unknown>;
  if (!['pending', 'needs_info', 'rejected'].includes(record.status as string)) return null;
  return {
    status: record.status as AuthoringApplication['status'],
    discordUsername: typeof record.discordUsername === 'string' ? record.discordUsername : null,
  };
}

/** A failure the user must sign in again for ends the session; any other shows its message. */
async function failed(error: unknown, fallback: string): Promise<void> {
  if (isSessionExpired(error)) {
    await useCloudAccount.getState().expireSession();
    return;
  }
  const message = error instanceof Error ? error.message.trim() : '';
  useAuthoringApplication.setState({ error: message || fallback });
}

export async function loadAuthoringApplication(): Promise<void> {
  if (useAuthoringApplication.getState().loading) return;
  if (!sessionToken()) {
    useAuthoringApplication.setState({ application: null, loaded: true });
    return;
  }
  useAuthoringApplication.setState({ loading: true, error: null });
  try {
    const answer = await useCloudAccount.getState().serviceRequest('GET', APPLICATION_PATH);
    useAuthoringApplication.setState({ application: readApplication(answer), loaded: true });
  } catch (error) {
    await failed(error, 'Could not load your authoring application.');
  } finally {
    useAuthoringApplication.setState({ loading: false });
  }
}

/** Files the application with the trimmed name (null when empty); answers the stored application. */
export async function submitAuthoringApplication(discordUsername: string): Promise<AuthoringApplication | null> {
  if (!sessionToken()) {
    useAuthoringApplication.setState({ error: 'Sign in before applying.' });
    return null;
  }
  if (useAuthoringApplication.getState().submitting) return null;
  useAuthoringApplication.setState({ submitting: true, error: null });
  try {
    const name = discordUsername.trim();
    const answer = await useCloudAccount.getState().serviceRequest('POST', APPLICATION_PATH, { discordUsername: name === '' ? null : name });
    const application = readApplication(answer);
    useAuthoringApplication.setState({ application, loaded: true });
    return application;
  } catch (error) {
    await failed(error, 'Could not submit your application.');
    return null;
  } finally {
    useAuthoringApplication.setState({ submitting: false });
  }
}
