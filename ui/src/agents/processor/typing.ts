// The chat's typing indicator while an agent turn runs: sent at start and every 8 seconds, paused
// while the turn waits for an answer from the user.
export const TYPING_INTERVAL_MS = 8_000;

export interface TypingIndicator {
  start(): void;
  pause(): void;
  stop(): void;
}

const NO_TYPING: TypingIndicator = { start() {}, pause() {}, stop() {} };

export function typingIndicator(
  channelId: string,
  chatId: string,
  send: (channelId: string, chatId: string) => Promise<void>,
): TypingIndicator {
  if (!channelId || !chatId) return NO_TYPING;
  let timer: ReturnType<typeof setInterval> | null = null;
  let stopped = false;
  const ping = () => void send(channelId, chatId).catch(() => undefined);
  const pause = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  return {
    start() {
      if (stopped || timer !== null) return;
      ping();
      timer = setInterval(ping, TYPING_INTERVAL_MS);
    },
    pause,
    stop() {
      stopped = true;
      pause();
    },
  };
}
