// What a message field holds after the message it sent was refused.

/** The refused text is back unless something new was typed meanwhile. */
export function draftAfterRefusal(current: string, refused: string): string {
  return current === '' ? refused : current;
}
