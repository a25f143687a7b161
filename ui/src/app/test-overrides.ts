// Window tests point the interface's outside addresses at loopback fakes, shorten its stall limits
// and can run chats in a container agent; the backend hands over what the test set in its
// environment.
import { overrideChatContainerAgent } from '../agent';
import { invokeOptional } from '../lib/optional-command';
import { endpointOverridesFrom, overrideModelEndpoints } from '../models/endpoints';
import { overrideWatchdogLimits, uniformWatchdogLimits } from '../models/adapters/watchdog';

export async function loadTestOverrides(): Promise<void> {
  try {
    const answer = (await invokeOptional('interface_test_overrides')) ?? {};
    const endpoints = endpointOverridesFrom(answer);
    if (Object.keys(endpoints).length > 0) overrideModelEndpoints(endpoints);
    const stallLimit = answer.modelStallLimitMs;
    if (typeof stallLimit === 'number' && Number.isInteger(stallLimit) && stallLimit > 0) {
      overrideWatchdogLimits(uniformWatchdogLimits(stallLimit));
    }
    const containerAgent = answer.chatContainerAgentId;
    if (typeof containerAgent === 'string' && containerAgent !== '') {
      overrideChatContainerAgent(containerAgent);
    }
  } catch (error) {
    console.error('[app] failed to read test overrides', error);
  }
}
