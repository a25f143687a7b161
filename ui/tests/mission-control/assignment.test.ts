import { describe, expect, it } from 'vitest';
import { assignmentMessage, helperInstructions } from '../../src/mission-control/assignment';
import { MissionStore } from '../../src/mission-control/mission-store';
import { BUILT_IN_PRESETS } from '../../src/mission-control/presets';

const builder = BUILT_IN_PRESETS[1]!;
const policy = { shell: true, editFiles: true, web: false, webSearch: false };

describe('a helper’s turn', () => {
  it('is told its mission, task, preset, tools and working rules', () => {
    const store = new MissionStore(null);
    const { card } = store.startCard({
      conversationId: 'c',
      objective: 'Fix the build',
      preset: builder,
      title: 'Patch the linker flags',
      dependencies: ['Map the build', 'Find the flag'],
    });
    const draft = { ...store.snapshot().runs[0]!.draft, successCriteria: ['It builds'] };
    expect(assignmentMessage({ draft, card, preset: builder, policy })).toBe(
      [
        'You are a focused subagent spawned by Mission Control.',
        "You are intentionally starting with fresh context. Do not assume the main agent's previous conversation history.",
        '',
        'Mission objective:',
        'Fix the build',
        '',
        'Success criteria:',
        '- It builds',
        '',
        'Your task:',
        '- Title: Patch the linker flags',
        '- Description: Make this change with the smallest patch that works, then check it.',
        '- Next action: Working',
        '- Dependencies already considered by the orchestrator: Map the build, Find the flag',
        '',
        'Your role preset:',
        '- Name: Patch Builder',
        '- Role: Makes a small, focused change and checks that it works.',
        '- Summary: Edits files and runs commands to land one well-scoped patch.',
        '- Starter instruction: Make this change with the smallest patch that works, then check it.',
        '- Handoff style: Patch summary with checks',
        '',
        'Runtime tool policy:',
        '- Enabled: read/search files, edit files, run terminal commands, todo_write',
        '- File reading: always enabled (within granted directories)',
        '- File editing: enabled',
        '- Shell access: enabled',
        '- Web fetch access: disabled',
        '- Web search access: disabled',
        '',
        'Boundaries:',
        '- Only the files the task needs',
        '- Ask before anything risky',
        '- No unrelated clean-up',
        '',
        'Expected output contract:',
        '- What changed',
        '- How it was checked',
        '- What could break',
        '',
        'Working rules:',
        '- Use todo_write when a short plan or checklist would help the orchestrator supervise you.',
        '- Ask for tool permissions naturally by calling the needed tool; Mission Control will route the approval to the user.',
        '- Keep your scope narrow. Do not take over the whole mission.',
        '- Do not spawn more subagents. If you need another helper, say so in your handoff.',
        '- When finished, return a concise handoff with findings, evidence, risks, and next recommended action.',
      ].join('\n'),
    );
    expect(helperInstructions(builder, policy)).toBe(
      [
        'You are Patch Builder, a Mission Control subagent.',
        'Makes a small, focused change and checks that it works.',
        '',
        'Stay inside this preset:',
        'Make this change with the smallest patch that works, then check it.',
        '',
        'Tool boundaries:',
        '- File editing: allowed with user approval',
        '- Shell: allowed with user approval',
        '- Web fetch: not available',
        '- Web search: not available',
        '- Only the files the task needs',
        '- Ask before anything risky',
        '- No unrelated clean-up',
      ].join('\n'),
    );
  });
});
