'use strict';
// For the preloads loaded into the real sidecar with `node --require`: the library's
// `makeWASocket` becomes the scripted one, everything else of the library stays.
const Module = require('module');

module.exports = function useScriptedSocket(makeWASocket) {
  const load = Module._load;
  Module._load = function loadScripted(request, ...rest) {
    const loaded = load.call(this, request, ...rest);
    return request === '@whiskeysockets/baileys' ? { ...loaded, makeWASocket } : loaded;
  };
};
