// The processor's Data Protection over a redaction service: whether the service is ready, and the
// check of a prompt that gives its redacted model input and stored text.
import type { DataProtection } from '../../data-protection';
import type { BotProcessorDeps } from './processor-deps';

export function agentPromptProtection(
  protection: Pick<DataProtection, 'isReady' | 'preparePrompt'>,
  keepOriginals: () => boolean,
): Required<Pick<BotProcessorDeps, 'dataProtectionReady' | 'prepareDataProtection'>> {
  return {
    dataProtectionReady: () => protection.isReady(),
    async prepareDataProtection({ modelInput, storedText }) {
      const prepared = await protection.preparePrompt({
        sourceText: storedText,
        modelText: modelInput,
        storedText,
        keepOriginals: keepOriginals(),
      });
      return {
        modelInput: prepared.modelInputContent,
        storedText: prepared.persistedUserContent,
        metadata: prepared.userMetadata,
      };
    },
  };
}
