// Images go only to a model that may read them.
import type { NewMessageAttachment } from '../../data/message-attachments';
import { getVisionSupport } from '../../models/lists/model-capabilities';
import type { ProviderConfig } from '../../models/providers/provider-types';

export const NO_VISION_MESSAGE =
  "This model can't read images. Switch to a model that can, or remove the image before sending.";

/** The refusal when the message holds an image and the model is known not to read images. */
export function visionRefusal(
  attachments: readonly NewMessageAttachment[],
  provider: ProviderConfig,
  model: string,
): string | null {
  const hasImage = attachments.some((attachment) => attachment.kind === 'image');
  return hasImage && getVisionSupport(provider, model) === 'unsupported' ? NO_VISION_MESSAGE : null;
}
