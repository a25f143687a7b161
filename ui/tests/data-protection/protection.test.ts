import { describe, expect, it, vi } from 'vitest';
import type { DataProtectionRedactionResult } from '../../src/data-protection/commands';
import { DataProtection, type DataProtectionDeps } from '../../src/data-protection/protection';
import type { DataProtectionStats } from '../../src/data-protection/stats';
import type { ManagedServiceSnapshot } from '../../src/models/managed-service-rows';

const model = { id: 'openai/privacy-filter', variant: 'q4f16' };
const encoder = new TextEncoder();

/** A service that redacts every given name, answering byte offsets as the backend does. */
function redactNames(names: string[]) {
  return async (text: string): Promise<DataProtectionRedactionResult> => {
    const spans = [];
    let redacted = text;
    for (const name of names) {
      const at = text.indexOf(name);
      if (at < 0) continue;
      const start = encoder.encode(text.slice(0, at)).length;
      spans.push({ start, end: start + encoder.encode(name).length, label: 'private_person' });
      redacted = redacted.replace(name, '[redacted: private person]');
    }
    return { redacted_text: redacted, changed: redacted !== text, spans, model };
  };
}

function deps(overrides: Partial<DataProtectionDeps> = {}) {
  let stored: DataProtectionStats | null = null;
  const service = { install_state: 'installed' } as ManagedServiceSnapshot;
  const all: DataProtectionDeps = {
    status: async () => ({ ready: true, service }),
    redact: redactNames(['Zoë Ång']),
    readStats: async () => stored,
    writeStats: async (stats) => {
      stored = stats;
    },
    now: () => new Date('2026-03-01T12:00:00.000Z'),
    wait: async () => undefined,
    ...overrides,
  };
  return { all, stats: () => stored };
}

describe('prompt protection', () => {
  it('answers the redacted texts and badges in page positions after multi-byte characters', async () => {
    const { all, stats } = deps();
    const protection = new DataProtection(all);
    const prompt = await protection.preparePrompt({
      sourceText: 'Ünïcødé 👋 call Zoë Ång today',
      keepOriginals: true,
    });
    expect(prompt.content).toBe('Ünïcødé 👋 call [redacted: private person] today');
    expect(prompt.persistedUserContent).toBe(prompt.content);
    const metadata = prompt.userMetadata.dataProtection;
    expect(metadata.displayParts).toEqual([
      { type: 'text', text: 'Ünïcødé 👋 call ' },
      { type: 'redaction', label: 'private_person', displayLabel: 'PERSON', originalValue: 'Zoë Ång' },
      { type: 'text', text: ' today' },
    ]);
    expect(metadata.redactions[0]).toMatchObject({ start: 16, end: 23 });
    await protection.recordRun({ changed: false, spans: [] }, 'prompt');
    expect(stats()).toMatchObject({ promptsChecked: 2, promptsProtected: 1, privateItemsRedacted: 1 });
  });

  it.each([
    ['not ready', async () => ({ ready: false, service: {} as ManagedServiceSnapshot })],
    ['status unavailable', async () => Promise.reject(new Error('Unknown command data_protection_status'))],
  ])('refuses when the service is %s, before any redaction', async (_case, status) => {
    const redact = vi.fn();
    const protection = new DataProtection(deps({ status, redact }).all);
    await expect(protection.preparePrompt({ sourceText: 'hi', keepOriginals: false })).rejects.toThrow(
      'Data Protection is not set up.',
    );
    await expect(protection.protectToolOutput('out')).rejects.toThrow('Data Protection is not set up.');
    expect(redact).not.toHaveBeenCalled();
  });

  it('passes the service error on and stops a long check when cancelled', async () => {
    const failing = new DataProtection(
      deps({ redact: async () => Promise.reject(new Error('Data Protection inference failed: boom')) }).all,
    );
    await expect(failing.preparePrompt({ sourceText: 'x', keepOriginals: false })).rejects.toThrow(
      'Data Protection inference failed: boom',
    );
    const controller = new AbortController();
    const slow = new DataProtection(deps({ redact: () => new Promise(() => undefined) }).all);
    const running = slow.preparePrompt({ sourceText: 'x', keepOriginals: false, signal: controller.signal });
    controller.abort();
    await expect(running).rejects.toThrow('Data Protection check stopped.');
  });

  it('waits out the minimum preview time', async () => {
    const wait = vi.fn(async () => undefined);
    await new DataProtection(deps({ wait }).all).preparePrompt({
      sourceText: 'x',
      keepOriginals: false,
      minimumPreviewMs: 720,
    });
    expect(wait).toHaveBeenCalledWith(720);
  });

  it('counts two tool outputs redacted at the same time', async () => {
    let current: DataProtectionStats | null = null;
    const { all } = deps({
      readStats: async () => {
        await new Promise((resolve) => setTimeout(resolve, 5));
        return current;
      },
      writeStats: async (next) => {
        current = next;
      },
    });
    const protection = new DataProtection(all);
    await Promise.all([protection.protectToolOutput('Zoë Ång'), protection.protectToolOutput('clean')]);
    await protection.recordRun({ changed: false, spans: [] }, 'prompt');
    expect(current).toMatchObject({ toolOutputsChecked: 2, toolOutputsProtected: 1, cleanToolOutputs: 1 });
  });
});
