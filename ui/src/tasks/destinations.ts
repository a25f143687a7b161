// Where a task's results go: rows of `scheduled_job_destinations`, their checks and descriptions.
import { getAppDb } from '../data/app-db';
import { type ChannelRow, listChannelRows, listRouteRows, type RouteRow } from '../data/channel-rows';
import type { SqlRunner } from '../data/sql-session';
import { SQL_NOW } from '../data/time';
import { asObject, parseObject, text } from './json-values';

export type DestinationKind = 'in_app' | 'desktop_notification' | 'channel' | 'mcp_tool';

export interface TaskDestination {
  id: string;
  job_id: string;
  kind: DestinationKind;
  config: Record<string, unknown>;
  enabled: boolean;
  position: number;
  created_at: string;
  updated_at: string;
}

export interface DestinationInput {
  id?: string;
  kind: DestinationKind;
  config?: Record<string, unknown>;
  enabled?: boolean;
}

export const DEFAULT_ROUTE_TEMPLATE = '{{title}}\n\n{{summary}}\n\n{{body_text}}';
export const DEFAULT_MCP_ARGUMENTS = { subject: '{{title}}', text: '{{body_text}}' };

/** A kind's config with its keys trimmed and defaulted. */
export function normalizeDestinationConfig(
  kind: DestinationKind,
  value: unknown,
): Record<string, unknown> {
  const raw = asObject(value);
  if (kind === 'channel') {
    return {
      presetId: text(raw.presetId) || text(raw.targetId),
      template: text(raw.template) || DEFAULT_ROUTE_TEMPLATE,
    };
  }
  if (kind === 'mcp_tool') {
    return {
      serverId: text(raw.serverId),
      toolName: text(raw.toolName),
      argumentsTemplate: asObject(raw.argumentsTemplate),
    };
  }
  return {};
}

/** What the checks may know of the routes, connections and tools that exist now. */
export interface DestinationContext {
  routes?: readonly RouteRow[];
  channels?: readonly ChannelRow[];
  mcpTools?: readonly { serverId: string; toolName: string }[];
}

/** The saved routes and connections, which name the route destinations. */
export async function readRouteContext(): Promise<DestinationContext> {
  const [routes, channels] = await Promise.all([listRouteRows(), listChannelRows()]);
  return { routes, channels };
}

/** The route's connection check; the error text when the route cannot be used. */
export function routeProblem(presetId: string, context: DestinationContext): string | null {
  if (!presetId) return 'Remote route destinations need a route.';
  if (!context.routes) return null;
  const route = context.routes.find((candidate) => candidate.id === presetId);
  if (!route) return `The remote route "${presetId}" is not currently configured.`;
  if (context.channels && !context.channels.some((channel) => channel.id === route.channelId)) {
    return `The remote route "${route.name}" needs its connection.`;
  }
  return null;
}

/**
 * The list as it is stored: Inbox first and enabled (only one), every other enabled entry
 * checked. Throws the first problem.
 */
export function validateDestinations(
  destinations: readonly DestinationInput[],
  context: DestinationContext = {},
): DestinationInput[] {
  const inbox = destinations.find((entry) => entry.kind === 'in_app');
  const others = destinations.filter((entry) => entry.kind !== 'in_app');
  const list: DestinationInput[] = [
    { ...(inbox?.id ? { id: inbox.id } : {}), kind: 'in_app', config: {}, enabled: true },
  ];
  for (const entry of others) {
    const config = normalizeDestinationConfig(entry.kind, entry.config);
    const normalized = { ...entry, config, enabled: entry.enabled !== false };
    list.push(normalized);
    if (!normalized.enabled) continue;
    if (entry.kind === 'channel') {
      const problem = routeProblem(config.presetId as string, context);
      if (problem) throw new Error(problem);
    } else if (entry.kind === 'mcp_tool') {
      const { serverId, toolName } = config as { serverId: string; toolName: string };
      if (!serverId || !toolName) throw new Error('MCP destinations need a server and tool.');
      if (
        context.mcpTools &&
        !context.mcpTools.some((tool) => tool.serverId === serverId && tool.toolName === toolName)
      ) {
        throw new Error(`The connected app destination "${serverId} / ${toolName}" is not currently available.`);
      }
    }
  }
  return list;
}

type DestinationRow = Omit<TaskDestination, 'config' | 'enabled'> & {
  config_json: string;
  enabled: number;
};

function readDestination(row: DestinationRow): TaskDestination {
  return {
    id: row.id,
    job_id: row.job_id,
    kind: row.kind,
    config: normalizeDestinationConfig(row.kind, parseObject(row.config_json)),
    enabled: row.enabled === 1,
    position: row.position,
    created_at: row.created_at,
    updated_at: row.updated_at,
  };
}

export async function listScheduledJobDestinations(
  jobId?: string,
  runner?: SqlRunner,
): Promise<TaskDestination[]> {
  const db = runner ?? (await getAppDb());
  const rows = await db.select<DestinationRow>(
    `SELECT * FROM scheduled_job_destinations ${jobId === undefined ? '' : 'WHERE job_id = $1'}
     ORDER BY job_id, position, created_at`,
    jobId === undefined ? [] : [jobId],
  );
  return rows.map(readDestination);
}

/** Replaces the job's destinations inside the caller's transaction; answers the stored list. */
export async function replaceScheduledJobDestinationsIn(
  tx: SqlRunner,
  jobId: string,
  destinations: readonly DestinationInput[],
  context: DestinationContext = {},
): Promise<TaskDestination[]> {
  const list = validateDestinations(destinations, context);
  await tx.execute('DELETE FROM scheduled_job_destinations WHERE job_id = $1', [jobId]);
  for (const [position, entry] of list.entries()) {
    await tx.execute(
      `INSERT INTO scheduled_job_destinations
         (id, job_id, kind, config_json, enabled, position, created_at, updated_at)
       VALUES ($1, $2, $3, $4, $5, $6, ${SQL_NOW}, ${SQL_NOW})`,
      [
        entry.id || crypto.randomUUID(),
        jobId,
        entry.kind,
        JSON.stringify(entry.config ?? {}),
        entry.enabled === false ? 0 : 1,
        position,
      ],
    );
  }
  return listScheduledJobDestinations(jobId, tx);
}

export async function replaceScheduledJobDestinations(
  jobId: string,
  destinations: readonly DestinationInput[],
  context: DestinationContext = {},
): Promise<TaskDestination[]> {
  const db = await getAppDb();
  return db.transaction((tx) => replaceScheduledJobDestinationsIn(tx, jobId, destinations, context));
}

/** A destination as task cards and the agent's task tools show it. */
export function describeDestination(
  destination: Pick<TaskDestination, 'kind' | 'config'>,
  context: DestinationContext = {},
): string {
  switch (destination.kind) {
    case 'in_app':
      return 'Saved to Inbox';
    case 'desktop_notification':
      return 'Desktop alert on this computer';
    case 'channel': {
      const presetId = text(destination.config.presetId);
      const route = context.routes?.find((candidate) => candidate.id === presetId);
      if (!route) return `Remote Route · ${presetId || 'route required'}`;
      const channel = context.channels?.find((candidate) => candidate.id === route.channelId);
      return channel
        ? `Remote Route · ${route.name} · ${channel.name}`
        : `Remote Route · ${route.name} · connection missing`;
    }
    case 'mcp_tool':
      return `MCP Tool · ${text(destination.config.serverId) || 'server'} / ${text(destination.config.toolName) || 'tool'}`;
  }
}
