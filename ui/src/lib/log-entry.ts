// One record of the application log, as the backend's log commands take it.

export type LogLevel = 'INFO' | 'WARN' | 'ERROR';

/** One record of the application log. */
export interface AppLogEntry {
  level: LogLevel;
  target: string;
  event: string;
  message: string;
  context: unknown;
}
