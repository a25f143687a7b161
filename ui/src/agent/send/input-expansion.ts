// What a typed shortcut or skill invocation turns a message into before it is sent.
export type InputExpansion =
  | { kind: 'shortcut'; name: string; content: string }
  | { kind: 'skill'; name: string; modelInputContent: string; loadedToolNames: string[] }
  | { kind: 'refused'; message: string };
