#pragma once

#include <string_view>

namespace tarn::platform::shell {

// Injected at document start into the top frame of the application's pages. The key is replaced
// per launch and lives only in this closure, so frames that reach the message handler without
// this script are refused.
inline constexpr std::string_view kBridgeKeyPlaceholder = "__TARN_BRIDGE_KEY__";

inline constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.__TARN_IPC__) return;
  const key = "__TARN_BRIDGE_KEY__";
  const channel = window.webkit.messageHandlers.tarn;
  const fetchReply = window.fetch.bind(window);
  const callbacks = new Map();
  let nextCallback = 1;

  function encodeBytes(value) {
    const bytes = value instanceof ArrayBuffer
      ? new Uint8Array(value)
      : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  // Byte arrays in fields of plain objects leave the JSON and travel as base64 beside it, with
  // their paths; the backend puts them back as lists of byte values. As JSON numbers they cost
  // both sides several times more.
  function takeByteFields(value, path, taken) {
    if (value instanceof Uint8Array) {
      taken.push([path, encodeBytes(value)]);
      return null;
    }
    if (Object.getPrototypeOf(value) !== Object.prototype) return value;
    let copy = null;
    for (const name of Object.keys(value)) {
      const field = value[name];
      if (field === null || typeof field !== "object") continue;
      const kept = takeByteFields(field, path.concat(name), taken);
      if (kept !== field) (copy ??= { ...value })[name] = kept;
    }
    return copy ?? value;
  }

  function encodeMessage(cmd, args) {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      return JSON.stringify({ key, cmd, bytes: encodeBytes(args) });
    }
    if (args === undefined || args === null || typeof args !== "object") {
      return JSON.stringify({ key, cmd, payload: args === undefined ? {} : args });
    }
    const byteFields = [];
    const payload = takeByteFields(args, [], byteFields);
    return JSON.stringify(byteFields.length > 0
      ? { key, cmd, payload, byteFields }
      : { key, cmd, payload });
  }

  // The backend answers every call by rejecting it with its envelope's text as the message.
  async function post(message) {
    let text;
    try {
      text = await channel.postMessage(message);
    } catch (error) {
      text = error instanceof Error ? error.message : String(error);
    }
    let envelope;
    try {
      envelope = JSON.parse(text);
    } catch {
      throw text;
    }
    if (envelope === null || typeof envelope !== "object" || typeof envelope.ok !== "boolean") {
      throw text;
    }
    return envelope;
  }

  async function invoke(cmd, args = {}) {
    let message;
    try {
      message = encodeMessage(cmd, args);
    } catch (error) {
      throw `invalid args for command ${cmd}: ${error && error.message ? error.message : error}`;
    }
    const envelope = await post(message);
    if (!envelope.ok) throw envelope.e;
    if (envelope.u === undefined) return envelope.v;
    const reply = await fetchReply(envelope.u);
    if (!reply.ok) throw `Command ${cmd} answered a reply that could not be read`;
    // Read piece by piece: text() gathers a body's pieces at a cost that grows faster than their
    // count, 8 KiB each here (a 32 MiB answer took about 80 ms longer).
    const reader = reply.body.getReader();
    const decoder = new TextDecoder();
    const pieces = [];
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      pieces.push(decoder.decode(value, { stream: true }));
    }
    pieces.push(decoder.decode());
    const text = pieces.join("");
    try {
      return JSON.parse(text);
    } catch (error) {
      // A streamed answer that failed after it began ends with a NUL byte and the error.
      const cut = text.indexOf("\0");
      if (cut < 0) throw error;
      throw JSON.parse(text.slice(cut + 1));
    }
  }

  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function dispatch(calls, event, payload) {
    for (const [callbackId, id] of calls) {
      const callback = callbacks.get(callbackId);
      if (!callback) continue;
      if (callback.once) callbacks.delete(callbackId);
      try {
        callback.fn({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, "__TARN_IPC__", {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, __dispatch: dispatch }),
    writable: false,
    configurable: false,
  });
})();
)JS";

} // namespace tarn::platform::shell
