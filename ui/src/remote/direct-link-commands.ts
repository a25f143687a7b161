// The backend's direct-link commands: a websocket host other devices reach on the local network
// or a tailnet, and client connections to other computers' hosts. The backend carries the text of
// each frame and gives it no meaning; it reports connections on the events
// "vesk-tarn-remote-host:connected", ":message" and ":closed" and "vesk-tarn-remote-client:message"
// and ":closed", each with the `connectionId` (and the frame's text as `data`).

/** One address under which another device can reach this computer's host. */
export interface DirectHostAddress {
  address: string;
  kind: 'tailscale' | 'lan' | 'hostname';
}

declare module '../lib/commands' {
  interface BackendCommands {
    /** The port listened on (39391 when none is given). */
    remote_direct_host_start: { args: { port?: number | null; address?: string | null }; result: number };
    remote_direct_host_status: { args: NoArgs; result: number | null };
    remote_direct_host_send: { args: { connectionId: number; data: string }; result: void };
    remote_direct_host_close: { args: { connectionId: number }; result: void };
    /** The connection carries a linked client: it keeps its place and its queue is unbounded. */
    remote_direct_host_trust: { args: { connectionId: number }; result: void };
    remote_direct_host_stop: { args: NoArgs; result: void };
    remote_direct_host_addresses: { args: NoArgs; result: DirectHostAddress[] };
    /** The new client connection's id. */
    remote_direct_client_connect: { args: { url: string }; result: number };
    remote_direct_client_send: { args: { connectionId: number; data: string }; result: void };
    remote_direct_client_close: { args: { connectionId: number }; result: void };
  }
}
