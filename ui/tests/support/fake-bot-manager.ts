// The backend's agent registry in memory, with its queue rules and update events, answering the
// agent commands of a fake bridge.
import type { CommandArgs, FakeBridge } from './fake-bridge';

export interface FakeBot {
  id: string;
  status: string;
  workspace_path: string | null;
  directory_access: { path: string; access: string }[];
  provider_id: string | null;
  model: string | null;
  custom_instructions: string | null;
  working_style: string | null;
  runtime_id: string;
  approval_mode: string;
  shell_access_enabled: boolean;
  web_access_enabled: boolean;
  search_lens_enabled: boolean;
  data_protection_enabled: boolean;
  data_protection_tool_outputs_enabled: boolean;
  computer_use_enabled: boolean;
  queue_length: number;
  current_prompt: string | null;
  channel_binding: { channel_id: string; platform: string; chat_id: string } | null;
  last_error: string | null;
}

interface Queued {
  prompt: string;
  sender: string | null;
  sender_name: string | null;
  channel_id: string | null;
  chat_id: string | null;
  conversation_id: string | null;
  metadata: Record<string, unknown> | null;
  queued_at: string;
}

export class FakeBotManager {
  readonly bots = new Map<string, FakeBot>();
  readonly queues = new Map<string, Queued[]>();

  constructor(private readonly bridge: FakeBridge) {
    const commands = bridge.commands;
    commands.set('get_bot', (args) => this.copy(String(args.botId)));
    commands.set('list_bots', () => [...this.bots.keys()].map((id) => this.copy(id)));
    commands.set('enqueue_bot_prompt', (args) => this.enqueue(args));
    commands.set('dequeue_bot_prompt', (args) => this.dequeue(String(args.botId)));
    commands.set('complete_bot_processing', (args) => {
      const bot = this.bot(String(args.botId));
      bot.current_prompt = null;
      if (bot.status !== 'stopped' && this.queue(bot.id).length === 0) bot.status = 'ready';
      this.update(bot);
      return null;
    });
    commands.set('set_bot_error', (args) => {
      const bot = this.bot(String(args.botId));
      bot.status = 'error';
      bot.last_error = String(args.error);
      this.update(bot);
      return null;
    });
  }

  /** Registers an agent, and its row in the interface's `bots` table. */
  add(id: string, fields: Partial<FakeBot> = {}, name: string | null = null): FakeBot {
    this.bridge.sqlite.query('INSERT OR IGNORE INTO bots (id, name) VALUES ($1, $2)', [id, name]);
    const bot: FakeBot = {
      id,
      status: 'ready',
      workspace_path: `/home/u/agents/${id}`,
      directory_access: [],
      provider_id: 'p1',
      model: 'test-model',
      custom_instructions: null,
      working_style: null,
      runtime_id: 'host',
      approval_mode: 'balanced',
      shell_access_enabled: false,
      web_access_enabled: false,
      search_lens_enabled: false,
      data_protection_enabled: false,
      data_protection_tool_outputs_enabled: false,
      computer_use_enabled: false,
      queue_length: 0,
      current_prompt: null,
      channel_binding: null,
      last_error: null,
      ...fields,
    };
    this.bots.set(id, bot);
    return bot;
  }

  /** Puts a prompt into the queue as `enqueue_bot_prompt` does. */
  enqueue(args: CommandArgs) {
    const bot = this.bots.get(String(args.botId));
    if (!bot) throw `Agent '${String(args.botId)}' not found`;
    if (bot.status === 'stopped' || bot.status === 'error') throw `Agent is ${bot.status}`;
    const queue = this.queue(bot.id);
    queue.push({
      prompt: String(args.prompt),
      sender: (args.sender as string) ?? null,
      sender_name: (args.senderName as string) ?? null,
      channel_id: (args.channelId as string) ?? null,
      chat_id: (args.chatId as string) ?? null,
      conversation_id: (args.conversationId as string) ?? null,
      metadata: (args.metadata as Record<string, unknown>) ?? null,
      queued_at: new Date().toISOString(),
    });
    bot.queue_length = queue.length;
    this.update(bot);
    return { queued: true, dropped: false, queue_length: queue.length, reason: null };
  }

  private dequeue(botId: string) {
    const bot = this.bot(botId);
    if (bot.status === 'stopped' || bot.status === 'error') return null;
    const next = this.queue(botId).shift();
    if (!next) return null;
    bot.status = 'processing';
    bot.current_prompt = next.prompt;
    bot.queue_length = this.queue(botId).length;
    this.update(bot);
    return next;
  }

  private queue(botId: string): Queued[] {
    let queue = this.queues.get(botId);
    if (!queue) this.queues.set(botId, (queue = []));
    return queue;
  }

  private bot(id: string): FakeBot {
    const bot = this.bots.get(id);
    if (!bot) throw `Agent '${id}' not found`;
    return bot;
  }

  private copy(id: string) {
    const bot = this.bots.get(id);
    return bot ? structuredClone(bot) : null;
  }

  private update(bot: FakeBot): void {
    this.bridge.emit('tarn:bot-update', {
      bot_id: bot.id,
      status: bot.status,
      queue_length: bot.queue_length,
      current_prompt: bot.current_prompt,
    });
  }
}
