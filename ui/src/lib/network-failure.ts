// Whether a failure's text says that a service could not be reached at all, as opposed to a
// service that answered with an error. The texts are the HTTP client's (libcurl) and the
// system's, carried inside the backend's own messages.

const UNREACHABLE_MARKS = [
  'Could not resolve host',
  "Couldn't resolve host",
  'Could not resolve proxy',
  "Couldn't resolve proxy",
  'Failed to connect',
  "Couldn't connect",
  'Connection refused',
  'Network is unreachable',
  'No route to host',
  'Timeout was reached',
  'timed out',
];

export function isNetworkFailure(message: string): boolean {
  return UNREACHABLE_MARKS.some((mark) => message.includes(mark));
}

/** The failure's own sentence without the cause after it: "Failed to download config.json". */
export function failureLead(message: string): string {
  const colon = message.indexOf(': ');
  return (colon === -1 ? message : message.slice(0, colon)).replace(/\.+$/, '');
}
