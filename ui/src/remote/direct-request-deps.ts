// The request handler's parts for a directly linked client: its replies and turn updates go over
// its own session, and its turns send no push notice, as a direct link runs from one computer to
// another without the cloud.
import type { RemoteReply } from '../remote-envelopes/envelope';
import type { RemoteRequestDeps } from './request-deps';

export function directRequestDeps(deps: RemoteRequestDeps, reply: (reply: RemoteReply) => void): RemoteRequestDeps {
  return { ...deps, reply, turns: { ...deps.turns, reply, notify: () => undefined } };
}
