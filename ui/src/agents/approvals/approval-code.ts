// The short codes that name a waiting approval in a chat: 4 characters, no I, O, 0 or 1.
export const APPROVAL_CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

export function newApprovalCode(randomBytes = (count: number) => crypto.getRandomValues(new Uint8Array(count))): string {
  return [...randomBytes(4)]
    .map((byte) => APPROVAL_CODE_ALPHABET[byte % APPROVAL_CODE_ALPHABET.length])
    .join('');
}
