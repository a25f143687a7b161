import { describe, expect, it } from 'vitest';
import {
  formatDataProtectionBadgeLabel,
  formatDataProtectionCategoryLabel,
  formatDataProtectionReplacement,
} from '../../src/data-protection/labels';

describe('label forms', () => {
  it.each([
    ['private_api_key', 'API Key', 'API_KEY', '[redacted: private api key]'],
    ['private_person_name', 'Name', 'PERSON', '[redacted: private person name]'],
    ['private_phone_number', 'Phone', 'PHONE', '[redacted: private phone number]'],
    ['private_url', 'URL', 'URL', '[redacted: private url]'],
    ['account_number', 'Account Number', 'ACCOUNT_NUMBER', '[redacted: account number]'],
    ['private_bank-iban', 'Bank Iban', 'BANK_IBAN', '[redacted: private bank iban]'],
    ['private_tax  id!', 'Tax  Id!', 'TAX_ID', '[redacted: private tax id!]'],
    ['', '', '', '[redacted: private data]'],
  ])('%s', (label, category, badge, replacement) => {
    expect(formatDataProtectionCategoryLabel(label)).toBe(category);
    expect(formatDataProtectionBadgeLabel(label)).toBe(badge);
    expect(formatDataProtectionReplacement(label)).toBe(replacement);
  });
});
