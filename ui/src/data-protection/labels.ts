// The three forms of a detected label: its name in lists, its badge and its replacement text.

const CATEGORY_NAMES: Record<string, string> = {
  account_number: 'account number',
  private_address: 'address',
  private_date: 'date',
  private_email: 'email',
  private_person: 'person',
  private_phone: 'phone',
  private_url: 'URL',
  secret: 'secret',
  private_api_key: 'API key',
  private_credit_card: 'card',
  private_password: 'password',
  private_phone_number: 'phone',
  private_person_name: 'name',
};

const BADGE_NAMES: Record<string, string> = {
  account_number: 'ACCOUNT_NUMBER',
  private_address: 'ADDRESS',
  private_date: 'DATE',
  private_email: 'EMAIL',
  private_person: 'PERSON',
  private_person_name: 'PERSON',
  private_phone: 'PHONE',
  private_phone_number: 'PHONE',
  private_url: 'URL',
  secret: 'SECRET',
  private_api_key: 'API_KEY',
  private_credit_card: 'CREDIT_CARD',
  private_password: 'PASSWORD',
};

const withoutPrivatePrefix = (label: string) => label.replace(/^private_/, '');

/** "API Key" for private_api_key: the known name or the label in words, each word capitalised. */
export function formatDataProtectionCategoryLabel(label: string): string {
  const words = CATEGORY_NAMES[label] ?? withoutPrivatePrefix(label).replace(/[_-]/g, ' ');
  return words.replace(/(^|\s)(\S)/g, (_match, space: string, first: string) => space + first.toUpperCase());
}

/** "API_KEY" for private_api_key. */
export function formatDataProtectionBadgeLabel(label: string): string {
  return (
    BADGE_NAMES[label] ??
    withoutPrivatePrefix(label)
      .replace(/[^\p{L}\p{N}]+/gu, '_')
      .replace(/^_+|_+$/g, '')
      .toUpperCase()
  );
}

/** "[redacted: private api key]" for private_api_key. */
export function formatDataProtectionReplacement(label: string): string {
  const words = label.replace(/[_-]/g, ' ').replace(/\s+/g, ' ').trim().toLowerCase();
  return `[redacted: ${words || 'private data'}]`;
}
