// The agent dialog's step titles and its approval and network choices.
import type { AgentStep } from './agent-draft';
import type { ApprovalMode, ContainerNetworkMode } from './bot-types';

export const STEP_TEXT: Record<AgentStep, { title: string; intro: string }> = {
  reachability: { title: 'Reachability', intro: 'Choose where people can message this agent.' },
  model: { title: 'Model', intro: 'Choose the model this agent will use when messages arrive.' },
  environment: { title: 'Environment', intro: 'Choose where it runs and which files it can use.' },
  identity: { title: 'Identity', intro: 'Set its name, instructions, working style, and independence.' },
  summary: { title: 'Summary', intro: 'Check the setup before you create it.' },
};

export const APPROVAL_CHOICES: readonly { value: ApprovalMode; label: string; hint: string }[] = [
  { value: 'guided', label: 'Ask first', hint: 'Pauses before changing files, running commands, browsing, or using tools.' },
  { value: 'balanced', label: 'Use judgment', hint: 'Handles routine work on its own, then asks before riskier actions.' },
  { value: 'full', label: 'Full trust', hint: 'Uses the tools you enable without asking. Best for agents you fully trust.' },
];

export const NETWORK_CHOICES: readonly { value: ContainerNetworkMode; label: string; hint: string }[] = [
  { value: 'off', label: 'Offline', hint: "Container can't reach the internet." },
  { value: 'direct', label: 'Direct', hint: 'Container goes online without restrictions.' },
  { value: 'proxy_enforced', label: 'Vuvaviz', hint: 'Routes traffic through the Managed Services proxy.' },
];
