// Notes the context cuts leave in place of what they removed.

export const PRUNED_TOOL_OUTPUT_NOTE =
  '[Older tool output trimmed to save context. Re-run the tool if you need the full result.]';
export const FITTED_TOOL_OUTPUT_NOTE =
  '[Tarn kept the beginning and end of this tool output because the full result was too large for the local model.]';
export const FITTED_MESSAGE_NOTE =
  '[Tarn kept the beginning and end of this earlier message because the full text was too large for the local model.]';
export const DROPPED_IMAGE_NOTE =
  '[Older attached image removed. Ask the user to attach it again if you need to inspect it.]';
export const DROPPED_SCREENSHOT_NOTE =
  '[Older screenshot removed. Capture the screen again if you need current pixels.]';
export const IN_TURN_COMPACTION_NOTE =
  'Earlier live context was compacted during this turn because the model was near its context limit. Use this summary as background; exact old tool outputs may be omitted.';
