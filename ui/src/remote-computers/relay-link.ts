// Reaching another desktop through the relay service the way a phone does: linking with the code
// that desktop shows for phones, and a fresh websocket address for every connection.
import type { ServiceFetch } from '../account';
import { isJsonRecord } from '../lib/json-record';
import { RemoteComputerError } from './remote-error';

export const RELAY_LINKING_FAILED = 'Linking failed. Check the code and try again.';
export const RELAY_LINK_EXPIRED = "This computer's link has expired. Link it again.";

export interface RelayPairRequest {
  code: string;
  mobileName: string;
  installId: string;
  mobileEncryptionPublicKey: string;
}

export interface RelayPairing {
  /** The link token; it belongs in the keychain. */
  token: string;
  clientDeviceId: string;
  hostDeviceId: string;
  hostName: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function relayEndpoint(relayUrl: string, path: string): string {
  return new URL(path, relayUrl.endsWith('/') ? relayUrl : `${relayUrl}/`).toString();
}

/** The answer's JSON object; a refusal carries the answer's `error`, anything else `fallback`. */
async function post(
  fetcher: ServiceFetch,
  url: string,
  headers: Record<string, string>,
  body: unknown,
  failure: { code: string; fallback: string },
): Promise<Record<string, unknown>> {
  const fail = (message = failure.fallback) => new RemoteComputerError(failure.code, message);
  let response;
  try {
    response = await fetcher(url, {
      method: 'POST',
      headers: body === undefined ? headers : { ...headers, 'Content-Type': 'application/json' },
      body: body === undefined ? null : JSON.stringify(body),
    });
  } catch {
    throw fail();
  }
  let answer: unknown = null;
  try {
    answer = JSON.parse(await response.text());
  } catch {
    // Not JSON: nothing in it to show.
  }
  if (!response.ok) {
    const error = isJsonRecord(answer) ? text(answer.error).trim() : '';
    throw fail(error || failure.fallback);
  }
  if (!isJsonRecord(answer)) throw fail();
  return answer;
}

export async function pairOverRelay(fetcher: ServiceFetch, relayUrl: string, request: RelayPairRequest): Promise<RelayPairing> {
  const answer = await post(
    fetcher,
    relayEndpoint(relayUrl, 'api/remote/pair'),
    {},
    { ...request, clientKind: 'desktop' },
    { code: 'pairing_failed', fallback: RELAY_LINKING_FAILED },
  );
  const device = isJsonRecord(answer.mobileDevice) ? answer.mobileDevice : {};
  const desktop = isJsonRecord(answer.desktop) ? answer.desktop : {};
  const pairing = {
    token: text(answer.token),
    clientDeviceId: text(device.id),
    hostDeviceId: text(desktop.deviceId),
    hostName: text(desktop.name),
  };
  if (!pairing.token || !pairing.clientDeviceId || !pairing.hostDeviceId) {
    throw new RemoteComputerError('pairing_failed', RELAY_LINKING_FAILED);
  }
  return pairing;
}

/** The websocket address for one connection, its scheme matching the page's and the token in its query. */
export async function relaySocketUrl(fetcher: ServiceFetch, relayUrl: string, linkToken: string): Promise<string> {
  const failure = { code: 'link_expired', fallback: RELAY_LINK_EXPIRED };
  const answer = await post(
    fetcher,
    relayEndpoint(relayUrl, 'api/remote/mobile/token'),
    { Authorization: `Bearer ${linkToken}` },
    undefined,
    failure,
  );
  const token = text(answer.token);
  let url: URL;
  try {
    url = new URL(text(answer.websocketUrl));
  } catch {
    throw new RemoteComputerError(failure.code, failure.fallback);
  }
  if (url.protocol === 'https:') url.protocol = 'wss:';
  else if (url.protocol === 'http:') url.protocol = 'ws:';
  if (!token || (url.protocol !== 'wss:' && url.protocol !== 'ws:')) throw new RemoteComputerError(failure.code, failure.fallback);
  url.searchParams.set('token', token);
  return url.toString();
}
