'use strict';
// JSON records, one a line, both ways; requests wait for the reply that carries their id.

const MAX_LINE_BYTES = 16 << 20;

function openLines(input, output, onRecord) {
  const pending = new Map();
  let nextRequest = 1;
  let buffer = '';

  const write = (record) => output.write(`${JSON.stringify(record)}\n`);
  const request = (op, fields) =>
    new Promise((resolve, reject) => {
      const id = nextRequest++;
      pending.set(id, { resolve, reject });
      write({ type: 'request', id, op, ...fields });
    });

  function receive(line) {
    if (!line.trim()) return;
    let record;
    try {
      record = JSON.parse(line);
    } catch {
      process.stderr.write('[sidecar] dropped a line that is not JSON\n');
      return;
    }
    if (!record || typeof record !== 'object') return;
    if (record.type !== 'reply') {
      onRecord(record);
      return;
    }
    const waiting = pending.get(record.id);
    if (!waiting) return;
    pending.delete(record.id);
    if (record.error) waiting.reject(new Error(record.error));
    else waiting.resolve(record);
  }

  input.setEncoding('utf8');
  input.on('data', (chunk) => {
    buffer += chunk;
    let newline;
    while ((newline = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, newline);
      buffer = buffer.slice(newline + 1);
      receive(line);
    }
    if (Buffer.byteLength(buffer) > MAX_LINE_BYTES) {
      process.stderr.write('[sidecar] dropped an overlong line\n');
      buffer = '';
    }
  });

  function close() {
    for (const waiting of pending.values()) waiting.reject(new Error('stopped'));
    pending.clear();
  }

  return { write, request, close };
}

module.exports = { openLines };
