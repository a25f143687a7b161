// Updating one target of the service update notice; answers the message to show.
import { DATA_PROTECTION_SERVICE_ID } from '../models/managed-services/service-state';
import { notifyDataProtectionServiceChanged } from '../data-protection';
import { invoke } from '../lib/backend';
import { useProvidersStore } from '../models/providers/providers-store';
import { COMPUTER_USE_SERVER_ID, disconnectMcpServer } from '../tools';
import type { UpdateTarget } from './service-notice';
import { storeManagedServices } from './service-targets';

async function updateManaged(target: UpdateTarget): Promise<string> {
  const answer = await invoke('control_managed_service', { serviceId: target.id, action: 'update' });
  await storeManagedServices([answer.service]);
  if (answer.service.id === DATA_PROTECTION_SERVICE_ID) notifyDataProtectionServiceChanged();
  if (answer.service.kind === 'local_ai') await useProvidersStore.getState().loadProviders();
  return answer.message;
}

async function updateComputerUse(): Promise<string> {
  await disconnectMcpServer(COMPUTER_USE_SERVER_ID).catch(() => undefined);
  await invoke('computer_use_stop_daemon');
  const status = await invoke('computer_use_install_or_update');
  return status.statusMessage || 'Computer Use is up to date.';
}

async function updateContextSaver(): Promise<string> {
  const status = await invoke('context_saver_install_or_update');
  if (status.error) throw new Error(status.error);
  if (status.update_available) throw new Error('Output Trimming still needs attention.');
  return 'Output Trimming is up to date.';
}

export async function updateTarget(target: UpdateTarget): Promise<string> {
  if (!target.installed || !target.canUpdate) throw new Error(`${target.name} is not installed.`);
  if (target.source === 'managed') return updateManaged(target);
  if (target.source === 'computer_use') return updateComputerUse();
  return updateContextSaver();
}
