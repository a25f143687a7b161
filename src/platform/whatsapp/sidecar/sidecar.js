'use strict';
// One linked device spoken to over standard input and output, one JSON object per line. The
// backend starts it with a channel id; the device's auth state is read from and written to the
// backend's store by request, so nothing is kept here between runs.

const { openLines } = require('./lines');
const { storeBackedAuth } = require('./auth_state');

const RECONNECT_DELAYS_MS = [1000, 2000, 5000, 10000, 30000];

function stderrLogger(level = 'warn') {
  const order = ['trace', 'debug', 'info', 'warn', 'error'];
  const logger = { level, child: () => logger };
  for (const name of order) {
    logger[name] = order.indexOf(name) < order.indexOf(level)
      ? () => {}
      : (object, message) => process.stderr.write(`[${name}] ${message ?? ''} ${JSON.stringify(object)}\n`);
  }
  return logger;
}

function messageText(library, content) {
  const message = library.normalizeMessageContent(content);
  if (!message) return null;
  if (message.conversation) return message.conversation;
  return message.extendedTextMessage?.text || null;
}

// `library` is the client library's module; `input` and `output` are the line streams.
function runSidecar(library, input, output) {
  let channelId = null;
  let socket = null;
  let stopping = false;
  let attempts = 0;
  let reconnectTimer = null;

  const lines = openLines(input, output, (record) =>
    handle(record).catch((error) => lines.write({ type: 'error', error: String(error?.message ?? error) })),
  );
  const write = lines.write;
  const { keys, loadCreds, saveCreds } = storeBackedAuth(library, lines.request);

  async function connect(options) {
    const creds = await loadCreds();
    const socketOptions = { auth: { creds, keys }, logger: stderrLogger() };
    if (options.ws_url) socketOptions.waWebSocketUrl = options.ws_url;
    const current = library.makeWASocket(socketOptions);
    socket = current;
    current.ev.on('creds.update', () =>
      saveCreds(creds).catch((error) =>
        process.stderr.write(`[sidecar] the backend did not save the credentials: ${error?.message ?? error}\n`),
      ),
    );
    current.ev.on('connection.update', (update) => {
      if (socket !== current) return;
      if (update.qr) write({ type: 'qr', code: update.qr });
      if (update.connection === 'connecting') write({ type: 'connection', state: 'connecting' });
      if (update.connection === 'open') {
        attempts = 0;
        write({ type: 'connection', state: 'open', me: creds.me ?? null });
      }
      if (update.connection === 'close') {
        const error = update.lastDisconnect?.error;
        const loggedOut = error?.output?.statusCode === library.DisconnectReason.loggedOut;
        write({ type: 'connection', state: 'close', error: error?.message ?? null, logged_out: loggedOut });
        socket = null;
        if (!stopping && !loggedOut) scheduleReconnect(options);
      }
    });
    current.ev.on('messages.upsert', ({ messages }) => {
      for (const message of messages) {
        const text = messageText(library, message.message);
        if (!text || !message.key?.remoteJid) continue;
        write({
          type: 'message',
          chat: message.key.remoteJid,
          sender: message.key.participant || (message.key.fromMe ? creds.me?.id : message.key.remoteJid) || '',
          from_me: Boolean(message.key.fromMe),
          id: message.key.id ?? '',
          push_name: message.pushName ?? '',
          text,
        });
      }
    });
    current.ev.on('messages.update', (updates) => {
      for (const { key, update } of updates) {
        if (update.status !== undefined) write({ type: 'receipt', chat: key.remoteJid, id: key.id, status: update.status });
      }
    });
  }

  function scheduleReconnect(options) {
    const delay = RECONNECT_DELAYS_MS[Math.min(attempts, RECONNECT_DELAYS_MS.length - 1)];
    attempts += 1;
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null;
      connect(options).catch((error) => write({ type: 'error', error: String(error?.message ?? error) }));
    }, delay);
  }

  async function handle(record) {
    switch (record.type) {
      case 'start':
        if (channelId !== null) return;
        channelId = String(record.channel_id);
        await connect(record);
        return;
      case 'send': {
        try {
          if (!socket) throw new Error('not connected');
          const sent = await socket.sendMessage(record.to, { text: record.text }, { messageId: record.message_id });
          write({ type: 'sent', request_id: record.request_id, message_id: sent?.key?.id ?? record.message_id });
        } catch (error) {
          write({ type: 'sent', request_id: record.request_id, error: String(error?.message ?? error) });
        }
        return;
      }
      case 'logout':
        stopping = true;
        if (reconnectTimer) clearTimeout(reconnectTimer);
        if (socket) await socket.logout().catch(() => {});
        write({ type: 'logged_out' });
        return;
      case 'stop':
        stop();
        return;
      default:
        process.stderr.write(`[sidecar] unknown command ${JSON.stringify(record.type)}\n`);
    }
  }

  function stop() {
    stopping = true;
    if (reconnectTimer) clearTimeout(reconnectTimer);
    if (socket) socket.end(undefined);
    socket = null;
    lines.close();
    write({ type: 'stopped' });
    setImmediate(() => process.exit(0));
  }

  input.on('end', stop);
}

module.exports = { runSidecar };
