// What the turn rules did during one step, as the texts the model receives after the results.
import { RULE_ACTION_LABELS, RULE_EVENT_LABELS } from '../rules/rule-labels';
import type { RuleActionType, RuleEvent } from './services';

export type RuleActivityStatus =
  | 'Stopped action'
  | 'Added note'
  | 'Queued follow-up'
  | 'Command succeeded'
  | 'Command failed';

export interface RuleActivity {
  ruleId: string;
  ruleName: string;
  event: RuleEvent;
  action: RuleActionType;
  status: RuleActivityStatus;
  detail?: string;
}

/** Rule activity, command outputs and follow-ups collected while one step's calls run. */
export class RuleStepLog {
  private readonly activities = new Map<string, RuleActivity>();
  private readonly followUps = new Map<string, { ruleName: string; message: string }>();
  private readonly commandOutputs: string[] = [];

  addActivity(activity: RuleActivity): void {
    const key = JSON.stringify([
      activity.ruleId,
      activity.event,
      activity.action,
      activity.status,
      activity.detail ?? '',
    ]);
    if (!this.activities.has(key)) this.activities.set(key, activity);
  }

  addFollowUp(ruleName: string, message: string): void {
    this.followUps.set(JSON.stringify([ruleName, message]), { ruleName, message });
  }

  addCommandOutput(output: string): void {
    this.commandOutputs.push(output);
  }

  /** The texts to append to the step's user message; empty parts are left out. */
  texts(): string[] {
    const texts: string[] = [];
    if (this.activities.size > 0) {
      texts.push(
        ['Rule activity for this turn:', ...[...this.activities.values()].map(activityLine)].join(
          '\n',
        ),
      );
    }
    if (this.commandOutputs.length > 0) {
      texts.push(
        `Automatic rule command output for this turn:\n${this.commandOutputs.join('\n\n')}`,
      );
    }
    if (this.followUps.size > 0) {
      const lines = [...this.followUps.values()].map(
        ({ ruleName, message }) => `- ${ruleName}: ${message}`,
      );
      texts.push(['Rule follow-up for this turn:', ...lines].join('\n'));
    }
    return texts;
  }
}

function activityLine(activity: RuleActivity): string {
  const line = `- ${activity.ruleName}: ${activity.status} (${RULE_EVENT_LABELS[activity.event]}; ${RULE_ACTION_LABELS[activity.action]})`;
  return activity.detail ? `${line} - ${activity.detail}` : line;
}

export interface RuleCommandReport {
  ruleName: string;
  succeeded: boolean;
  cwd?: string | null;
  command: string;
  output: string;
}

/** The text a rule command leaves for the model. */
export function ruleCommandText(report: RuleCommandReport): string {
  const lines = [
    `Rule ran automatically: ${report.ruleName}`,
    `Status: ${report.succeeded ? 'Succeeded' : 'Failed'}`,
  ];
  if (report.cwd) lines.push(`Folder: ${report.cwd}`);
  lines.push(
    `Command: ${report.command}`,
    'Output:',
    report.output.trim() === '' ? '(no output)' : report.output.trim(),
  );
  return lines.join('\n');
}
