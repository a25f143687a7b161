// A Data Protection service for tests whose redactor replaces each given value by its mark (or
// does what `options.redact` does), with spans in bytes of the text as the backend gives them.
import type { AgentLoopServices } from '../../src/agent/loop/services';
import { redactAll } from '../../src/data-protection/model-task-protection';
import { DataProtection } from '../../src/data-protection/protection';
import type { ManagedServiceSnapshot } from '../../src/models/managed-service-rows';

export function maskingProtection(
  marks: Readonly<Record<string, string>>,
  options: { ready?: boolean; redact?: (text: string) => Promise<string> } = {},
) {
  const values = Object.keys(marks);
  const redact =
    options.redact ?? (async (text: string) => values.reduce((masked, value) => masked.replaceAll(value, marks[value]!), text));
  const bytes = (value: string) => new TextEncoder().encode(value).length;
  const protection = new DataProtection({
    status: async () => ({ ready: options.ready ?? true, service: {} as ManagedServiceSnapshot }),
    async redact(text) {
      const spans = values.flatMap((value) => {
        const at = text.indexOf(value);
        return at < 0
          ? []
          : [{ start: bytes(text.slice(0, at)), end: bytes(text.slice(0, at + value.length)), label: 'private_person' }];
      });
      return { redacted_text: await redact(text), changed: spans.length > 0, spans, model: { id: 'openai/privacy-filter', variant: 'q4f16' } };
    },
    readStats: async () => null,
    writeStats: async () => undefined,
    now: () => new Date(),
    wait: async () => undefined,
  });
  return { protection, redact };
}

/** The loop's redactors over a service, as the application wires them over its own. */
export const redactorsOf = (
  service: DataProtection,
): Pick<AgentLoopServices, 'redactToolOutput' | 'redactUserTexts'> => ({
  redactToolOutput: async (value, signal) => (await service.protectToolOutput(value, { signal })).redacted_text,
  redactUserTexts: (texts, signal) => redactAll(service, texts, signal),
});
