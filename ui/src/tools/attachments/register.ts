// Registers the tools over the chat's stored attachments.
import { type ToolRegistry, toolRegistry } from '../tool-registry';
import { attachmentReadTool } from './attachment-read';
import { visionAnalyzeTool } from './vision-analyze';

/** Adds `attachment_read` and `vision_analyze`; returns a function that removes them again. */
export function registerAttachmentTools(registry: ToolRegistry = toolRegistry): () => void {
  const removals = [
    registry.register(attachmentReadTool()),
    registry.register(visionAnalyzeTool()),
  ];
  return () => removals.forEach((remove) => remove());
}
