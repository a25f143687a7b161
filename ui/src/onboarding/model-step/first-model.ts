// The model a provider connected during onboarding starts with.
import {
  rememberSelectedModel,
  setDefaultModel,
  type ModelChoice,
} from '../../models/lists/model-selection';

/**
 * Makes the choice the default and the last selected model, so the first message has somewhere
 * to go. The provider exists already: a choice that cannot be stored is only logged.
 */
export async function storeFirstModel(choice: ModelChoice): Promise<void> {
  try {
    await setDefaultModel(choice);
    await rememberSelectedModel(choice);
  } catch (error) {
    console.error('[onboarding] failed to store the default model', error);
  }
}
