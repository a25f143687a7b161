import { afterEach, describe, expect, it } from 'vitest';
import { useCloudAccount } from '../../src/account/account-store';
import { CloudServiceError } from '../../src/account/service-client';
import {
  APPLICATION_PATH,
  loadAuthoringApplication,
  submitAuthoringApplication,
  useAuthoringApplication,
} from '../../src/extensions/publishing/authoring-application';

const original = useCloudAccount.getState();
type Call = { method: string; path: string; body?: unknown };

function signedIn(answer: (call: Call) => unknown, token: string | null = 'token-1') {
  const calls: Call[] = [];
  let expired = 0;
  useCloudAccount.setState({
    authState: token ? { sessionToken: token } : {},
    serviceRequest: async (method: string, path: string, body?: unknown) => {
      calls.push({ method, path, ...(body !== undefined ? { body } : {}) });
      return answer({ method, path, body }) as never;
    },
    expireSession: async () => {
      expired += 1;
    },
  });
  return { calls, expired: () => expired };
}

const thrower = (error: Error) => () => {
  throw error;
};

afterEach(() => {
  useCloudAccount.setState(original, true);
  useAuthoringApplication.setState({ application: null, loaded: false, loading: false, submitting: false, error: null });
});

describe('the extension-authoring application', () => {
  it('reads the stored application and files a trimmed name, null when blank', async () => {
    const { calls } = signedIn(({ method, body }) => ({
      application: method === 'GET' ? null : { status: 'pending', discordUsername: (body as { discordUsername: string | null }).discordUsername },
    }));
    await loadAuthoringApplication();
    expect(useAuthoringApplication.getState()).toMatchObject({ application: null, loaded: true, loading: false });
    expect(await submitAuthoringApplication('  ada#1  ')).toEqual({ status: 'pending', discordUsername: 'ada#1' });
    await submitAuthoringApplication('   ');
    expect(calls).toEqual([
      { method: 'GET', path: APPLICATION_PATH },
      { method: 'POST', path: APPLICATION_PATH, body: { discordUsername: 'ada#1' } },
      { method: 'POST', path: APPLICATION_PATH, body: { discordUsername: null } },
    ]);
    expect(useAuthoringApplication.getState().application).toEqual({ status: 'pending', discordUsername: null });
  });

  it('without a session loads nothing and asks to sign in before applying', async () => {
    const { calls } = signedIn(() => ({}), null);
    await loadAuthoringApplication();
    expect(useAuthoringApplication.getState()).toMatchObject({ application: null, loaded: true });
    expect(await submitAuthoringApplication('ada')).toBeNull();
    expect(useAuthoringApplication.getState().error).toBe('Sign in before applying.');
    expect(calls).toEqual([]);
  });

  it.each([
    ['a load failure without a message', () => loadAuthoringApplication(), new Error(' '), 'Could not load your authoring application.'],
    ['a submission failure without a message', () => submitAuthoringApplication('ada'), new Error(''), 'Could not submit your application.'],
    ['a failure with the service’s message', () => submitAuthoringApplication('ada'), new CloudServiceError('Applications are closed.', 503), 'Applications are closed.'],
  ])('shows %s', async (_name, act, error, shown) => {
    signedIn(thrower(error));
    await act();
    expect(useAuthoringApplication.getState()).toMatchObject({ error: shown, loading: false, submitting: false });
  });

  it('ends an expired session instead of showing an error, and forgets the application when the session changes', async () => {
    const account = signedIn(thrower(new CloudServiceError('The app session is invalid or expired.', 401)));
    await loadAuthoringApplication();
    expect(account.expired()).toBe(1);
    expect(useAuthoringApplication.getState().error).toBeNull();

    signedIn(() => ({ application: { status: 'needs_info', discordUsername: 'ada' } }));
    await loadAuthoringApplication();
    expect(useAuthoringApplication.getState().application?.status).toBe('needs_info');
    useCloudAccount.setState({ authState: { sessionToken: 'token-2' } });
    expect(useAuthoringApplication.getState()).toMatchObject({ application: null, loaded: false });
  });
});
