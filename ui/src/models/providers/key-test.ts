// A provider's key is tried before it is saved, by listing the models with it.
import { createProviderAdapter } from '../adapters/create-provider-adapter';
import { firstCodePoints } from '../../lib/code-points';
import type { ProviderRecordInput } from './provider-repository';

export type KeyTest = { models: string[] } | { problem: string };

/** Lists the models with the key: the models, or what to tell the user when that fails. */
export async function testProviderKey(record: ProviderRecordInput): Promise<KeyTest> {
  try {
    return { models: await createProviderAdapter(record).listModels() };
  } catch (error) {
    return { problem: keyTestProblem(error instanceof Error ? error.message : String(error)) };
  }
}

export function keyTestProblem(failure: string): string {
  if (failure.includes('401') || failure.toLowerCase().includes('auth')) {
    return 'Invalid API key. You can fix it or continue anyway.';
  }
  return `Connection failed: ${firstCodePoints(failure, 80)}. You can retry or continue anyway.`;
}
