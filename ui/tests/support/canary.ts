// A canary of personal data (a name, an e-mail address and a phone number), a redactor that masks
// each part, one that cannot check any text holding a part, and the check that no model request
// holds any part of it.
import type { ModelRequest } from '../../src/models/adapters/types';
import { maskingProtection } from './masking-protection';

export const NAME = 'Zoë Hartmann';
export const EMAIL = 'zoe.hartmann@example.org';
export const PHONE = '+49 170 5550123';
export const CANARY = `${NAME} <${EMAIL}>, ${PHONE}`;
export const PARTS = [NAME, EMAIL, PHONE];

/** The fake redactor: each part of the canary becomes its mark. */
const MARKS = {
  [NAME]: '[redacted: private person]',
  [EMAIL]: '[redacted: private email]',
  [PHONE]: '[redacted: private phone]',
};
export const { protection, redact } = maskingProtection(MARKS);

/** A service that checks every text but those holding the canary. */
export const { protection: blind } = maskingProtection(MARKS, {
  redact: async (value) => {
    if (PARTS.some((part) => value.includes(part))) throw new Error('The redaction runtime stopped.');
    return value;
  },
});

/** The parts of the canary any of the requests holds. */
export const leaks = (requests: readonly ModelRequest[]) =>
  PARTS.filter((part) => requests.some((request) => JSON.stringify(request).includes(part)));
