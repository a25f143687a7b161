// The shapes the backend's HTTP commands take and answer.

/** What the HTTP extension takes to start a request. */
export interface HttpClientConfig {
  method: string;
  url: string;
  headers: [string, string][];
  /** The body: a text is sent as its UTF-8 bytes; bytes reach the command as a list of values. */
  data: string | Uint8Array | null;
  maxRedirections?: number;
  connectTimeout?: number;
  proxy?: unknown;
  danger?: undefined;
}

/** The extension's answer once the response head has arrived. */
export interface HttpSendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  /** The body's id; absent when the whole body is in `body`. */
  rid?: number;
  /** One-time `tarn://localhost/…` URL that streams the body. */
  bodyUrl?: string;
  /** The whole body as base64 text, when it came with the head. */
  body?: string;
}
