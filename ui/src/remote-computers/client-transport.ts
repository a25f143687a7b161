// Client connections to another computer's direct-link host: the backend's client commands and
// the frames and closes it reports for each connection.
import { errorMessage, invoke, listenInPage } from '../lib/backend';
import { RemoteComputerError } from './remote-error';

export const CLIENT_MESSAGE_EVENT = 'vesk-tarn-remote-client:message';
export const CLIENT_CLOSED_EVENT = 'vesk-tarn-remote-client:closed';

export interface ConnectionHandlers {
  message(data: string): void;
  closed(): void;
}

export interface ClientConnection {
  send(data: string): Promise<void>;
  close(): void;
}

/** Opens websocket connections; `handlers` hear the frames and the close of the new one. */
export interface ClientTransport {
  open(url: string, handlers: ConnectionHandlers): Promise<ClientConnection>;
}

/** A failed `open` in the user's words: a computer that took the connection but never answered is told apart. */
export function openFailure(error: unknown): RemoteComputerError {
  if (/\bTimeout: no answer\b/.test(errorMessage(error))) {
    return new RemoteComputerError('request_timeout', 'The computer did not answer within 10 seconds. Check the address and that sharing is on there, then try again.');
  }
  return new RemoteComputerError('source_unreachable', 'The connection could not be opened.');
}

export const appClientTransport: ClientTransport = {
  async open(url, handlers) {
    let id: number | null = null;
    let ended = false;
    const stops = await Promise.all([
      listenInPage<{ connectionId: number; data: string }>(CLIENT_MESSAGE_EVENT, ({ connectionId, data }) => {
        if (connectionId === id && !ended) handlers.message(data);
      }),
      listenInPage<{ connectionId: number }>(CLIENT_CLOSED_EVENT, ({ connectionId }) => {
        if (connectionId === id) end();
      }),
    ]);
    function end() {
      if (ended) return;
      ended = true;
      for (const stop of stops) stop();
      handlers.closed();
    }
    try {
      id = await invoke('remote_direct_client_connect', { url });
    } catch (error) {
      for (const stop of stops) stop();
      throw error;
    }
    const connectionId = id;
    return {
      send: (data) => invoke('remote_direct_client_send', { connectionId, data }),
      close() {
        if (ended) return;
        void invoke('remote_direct_client_close', { connectionId }).catch(() => undefined);
        end();
      },
    };
  },
};
