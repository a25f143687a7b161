// Asking another computer's host to link this one: a plain `pair.request` on a connection of
// its own, answered by `pair.result`.
import { makeEnvelope } from '../remote-envelopes/envelope';
import { isJsonRecord } from '../lib/json-record';
import { openFailure, type ClientTransport } from './client-transport';
import { batchFrame, frameEnvelopes } from './direct-host';
import { RemoteComputerError } from './remote-error';

export const PAIR_TIMEOUT_MS = 30_000;
const NO_ANSWER = 'The computer did not answer. Check the address and try again.';

export interface PairRequest {
  code: string;
  clientName: string;
  clientPublicKey: string;
}

export interface PairAccepted {
  clientId: string;
  hostName: string;
  hostPublicKey: string;
}

/** The host's acceptance; rejects with its refusal, or when it cannot be reached or does not answer. */
export async function pairOverDirect(
  transport: ClientTransport,
  url: string,
  request: PairRequest,
  timeoutMs = PAIR_TIMEOUT_MS,
): Promise<PairAccepted> {
  const envelope = makeEnvelope('pair.request', { ...request, clientKind: 'desktop' });
  let settle: { resolve(value: PairAccepted): void; reject(error: Error): void } | null = null;
  const answer = new Promise<PairAccepted>((resolve, reject) => (settle = { resolve, reject }));
  const finish = (outcome: PairAccepted | Error) => {
    const current = settle;
    settle = null;
    if (!current) return;
    if (outcome instanceof Error) current.reject(outcome);
    else current.resolve(outcome);
  };
  let connection;
  try {
    connection = await transport.open(url, {
      message(data) {
        const result = frameEnvelopes(data).find((item) => item.type === 'pair.result')?.payload;
        if (isJsonRecord(result)) finish(readResult(result));
      },
      closed: () => finish(new RemoteComputerError('source_unreachable', NO_ANSWER)),
    });
  } catch (error) {
    throw openFailure(error);
  }
  const timer = setTimeout(() => finish(new RemoteComputerError('request_timeout', NO_ANSWER)), timeoutMs);
  connection.send(batchFrame([envelope])).catch(() => finish(new RemoteComputerError('source_unreachable', NO_ANSWER)));
  try {
    return await answer;
  } finally {
    clearTimeout(timer);
    connection.close();
  }
}

function readResult(result: Record<string, unknown>): PairAccepted | Error {
  const { ok, clientId, hostName, hostPublicKey, error, message } = result;
  if (ok === true && typeof clientId === 'string' && clientId && typeof hostPublicKey === 'string') {
    return { clientId, hostName: typeof hostName === 'string' ? hostName : '', hostPublicKey };
  }
  return new RemoteComputerError(
    typeof error === 'string' ? error : 'pairing_failed',
    typeof message === 'string' && message ? message : 'Linking failed. Check the code and try again.',
  );
}
