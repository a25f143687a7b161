// "/ai": the local runtime's status, or one of its controls followed by the status.
import type {
  LocalAiAction,
  LocalAiControlResult,
  LocalManagedModelList,
} from '../../models/local-runtime/local-ai-commands';
import type { LocalAiStatus } from '../../models/local-runtime/local-ai-status';
import type { ManagedRecordUpdate } from '../../models/local-runtime/managed-record';

export const AI_USAGE =
  'Use `/ai status`, `/ai start`, `/ai stop`, `/ai restart`, or `/ai repair`.';

export interface AiCommandDeps {
  detect(): Promise<LocalAiStatus>;
  listModels(): Promise<LocalManagedModelList>;
  control(action: LocalAiAction): Promise<LocalAiControlResult>;
  /** Brings the runtime's `managed_services` row in line; never fails. */
  record(status: LocalAiStatus, update: ManagedRecordUpdate): Promise<void>;
}

const ACTIONS: readonly LocalAiAction[] = ['start', 'stop', 'restart', 'repair'];

function serviceName(runtime: string | undefined): string {
  if (runtime === 'llamacpp') return 'Local AI';
  return runtime === 'mlx' ? 'Apple local AI' : 'Ollama';
}

const gigabytes = (value: number) => (value < 10 ? value.toFixed(1) : String(Math.round(value)));

/** The lines of the status reply; the models line only when the installed list is known. */
export function localAiStatusText(status: LocalAiStatus, models: number | null): string {
  const runtime = status.default_provider_type;
  const port = runtime === 'llamacpp' ? '11454' : runtime === 'mlx' ? '11973' : '11434';
  const running = status.services.some(
    (service) => service.running && service.endpoint.includes(port),
  );
  const hardware = status.hardware ?? {};
  const computer = [
    hardware.cpu_name ?? 'Unknown processor',
    typeof hardware.memory_gb === 'number'
      ? `${gigabytes(hardware.memory_gb)} GB memory`
      : 'Unknown memory',
    hardware.gpu_names?.[0] ?? 'No GPU detected',
  ].join(' - ');
  return [
    `Service: ${serviceName(runtime)}`,
    `State: ${running ? 'Running' : 'Not running'}`,
    `Engine: ${status.has_binary ? 'Installed' : 'Not installed'}`,
    ...(models === null ? [] : [`Models: ${models === 0 ? 'None installed' : `${models} installed`}`]),
    `Computer: ${computer}`,
  ].join('\n');
}

async function statusText(deps: AiCommandDeps, status: LocalAiStatus): Promise<string> {
  const models = await deps.listModels().then(
    (list) => list.models.length,
    () => null,
  );
  return localAiStatusText(status, models);
}

/** Answers "/ai {args}" with the reply's text; a failed control rejects with its text. */
export async function runAiCommand(deps: AiCommandDeps, args: string): Promise<string> {
  const action = args.trim().toLowerCase();
  if (action === '' || action === 'status') {
    const status = await deps.detect();
    await deps.record(status, { source: 'slash_ai_status' });
    return statusText(deps, status);
  }
  if (!(ACTIONS as readonly string[]).includes(action)) return AI_USAGE;
  const result = await deps.control(action as LocalAiAction);
  const running: Partial<ManagedRecordUpdate> =
    action === 'stop'
      ? { runtimeState: 'stopped' }
      : { installState: 'installed', runtimeState: 'running', desiredState: 'running', autostart: true };
  await deps.record(result.status, {
    source: 'slash_ai_control',
    metadata: { action },
    ...running,
  });
  return `${result.message}\n\n${await statusText(deps, result.status)}`;
}
