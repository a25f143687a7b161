// The window's Data Protection switches, set as the settings store holds them.
import { useSettingsStore } from '../../src/data/settings-store';

export function setWindowProtection(prompts: boolean, toolOutputs = false): void {
  const { flags } = useSettingsStore.getState();
  useSettingsStore.setState({
    flags: {
      ...flags,
      data_protection_prompt_filter_enabled: prompts,
      data_protection_tool_outputs_filter_enabled: toolOutputs,
    },
  });
}
