// configure_reminder: saves a plain reminder for the inbox, or opens one as a draft to review.
import { saveScheduledTask } from '../../tasks/save-task';
import { emptyDraft, localMinuteText } from '../../tasks/task-draft';
import type { TaskTrigger } from '../../tasks/task-types';
import { answer, type AppTool, objectSchema, pretty, str, textProperty } from '../app/app-tool-kit';
import { TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult, ToolExecutionContext } from '../types';
import { resolveCallContext } from './call-context';
import { announceTaskChange } from './reload';
import { useReviewDraftStore } from '../../tasks/review-draft';
import { cronTrigger, labelFromText, onceTrigger } from './tool-inputs';
import { InputRefusal } from '../../lib/input-refusal';

const REVIEW_CRON = '0 9 * * *';

function saveTrigger(kind: string, cron: string | undefined, runAt: string | undefined): TaskTrigger {
  if (kind === 'cron') {
    if (!cron) throw new InputRefusal('configure_reminder save requires cron_expression when trigger_kind=cron.');
    return cronTrigger(cron);
  }
  if (!runAt) throw new InputRefusal('configure_reminder save requires run_at when trigger_kind=once.');
  return onceTrigger(runAt);
}

async function configureReminder(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  const { input } = call;
  const mode = input.mode;
  if (mode !== 'save' && mode !== 'review') {
    return answer(call, 'configure_reminder requires mode=save or review.', true);
  }
  const message = str(input.message)?.trim();
  if (!message) return answer(call, 'configure_reminder requires a reminder message.', true);
  const label = str(input.label)?.trim() || labelFromText(message, 'Reminder');
  const details = str(input.details)?.trim() ?? '';
  const cron = str(input.cron_expression);
  const runAt = str(input.run_at);
  const kind = input.trigger_kind === 'cron' || input.trigger_kind === 'once'
    ? input.trigger_kind
    : cron ? 'cron' : 'once';
  const workspacePath = str(input.workspace_path) ?? (await resolveCallContext(context)).workspacePath ?? '';

  if (mode === 'review') {
    const runAtDate = runAt ? new Date(runAt) : null;
    useReviewDraftStore.getState().open({
      ...emptyDraft(null, workspacePath),
      label,
      taskType: 'reminder',
      reminderMode: 'plain',
      message,
      details,
      trigger: kind,
      cronExpression: cron ?? REVIEW_CRON,
      runAtLocal: runAtDate && !Number.isNaN(runAtDate.getTime()) ? localMinuteText(runAtDate) : '',
      destinations: [],
    });
    const reason = str(input.review_reason)?.trim();
    return answer(
      call,
      reason
        ? `Opened a reminder draft in Scheduled Tasks because ${reason}.`
        : 'Opened a reminder draft in Scheduled Tasks for review.',
    );
  }

  const trigger = saveTrigger(kind, cron, runAt);
  const { job } = await saveScheduledTask(
    {
      label,
      trigger,
      payload: {
        taskType: 'reminder',
        reminderMode: 'plain',
        message,
        details,
        workspacePath: null,
        dataProtectionEnabled: false,
        contextSourceServerId: '',
        contextSourceToolName: '',
        contextSourceArguments: {},
        contextInstructions: '',
        agentInstructions: '',
        providerId: '',
        model: '',
        allowShellAccess: false,
        allowWebAccess: false,
        allowWebSearch: false,
      },
      destinations: [],
    },
    null,
  );
  announceTaskChange('Reminder saved', job);
  return answer(
    call,
    pretty({
      id: job.id,
      label: job.label,
      trigger: job.trigger,
      destination: 'vesk_inbox',
      saved: true,
    }),
  );
}

const REMINDER_TOOL: AppTool = {
  schema: {
    description:
      'Saves a reminder that lands in the Vesk Tarn inbox, or opens it as a draft in Scheduled Tasks for the user to review.',
    input_schema: objectSchema(
      {
        mode: { type: 'string', enum: ['save', 'review'] },
        message: textProperty('What to remind the user of.'),
        label: textProperty('Name of the reminder; the first line of the message when absent.'),
        details: textProperty('More text shown with the reminder.'),
        trigger_kind: { type: 'string', enum: ['once', 'cron'] },
        run_at: textProperty('When a one-time reminder fires (ISO 8601).'),
        cron_expression: textProperty('Five-field cron expression of a repeating reminder.'),
        workspace_path: textProperty('Workspace of the reminder.'),
        review_reason: textProperty('Why the draft needs the user to review it.'),
      },
      ['mode', 'message'],
    ),
  },
  run: configureReminder,
};

export const REMINDER_TOOLS: Record<string, AppTool> = { [TOOL.configure_reminder]: REMINDER_TOOL };
