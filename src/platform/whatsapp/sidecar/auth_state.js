'use strict';
// The library's auth state kept by the backend: credentials and keys are asked for by request
// and every change is handed back.

const { credsOut, credsIn, converters } = require('./wire');

function storeBackedAuth(library, request) {
  const convert = converters(library);

  const keys = {
    async get(type, ids) {
      const reply = await request('get', { key_type: type, ids });
      const values = {};
      for (const [id, value] of Object.entries(reply.values ?? {})) {
        if (value !== null) values[id] = convert[type].in(value);
      }
      return values;
    },
    async set(data) {
      const changes = {};
      for (const [type, entries] of Object.entries(data)) {
        if (!convert[type]) continue;
        changes[type] = {};
        for (const [id, value] of Object.entries(entries)) {
          changes[type][id] = value === null || value === undefined ? null : convert[type].out(value);
        }
      }
      await request('set', { data: changes });
    },
  };

  const saveCreds = (creds) => request('save_creds', { creds: credsOut(creds, library) });

  async function loadCreds() {
    const reply = await request('creds', {});
    const fresh = library.initAuthCreds();
    if (!reply.creds) {
      await saveCreds(fresh).catch((error) => {
        throw new Error(`the backend did not save the credentials: ${error?.message ?? error}`);
      });
      return fresh;
    }
    return credsIn(reply.creds, fresh, library);
  }

  return { keys, loadCreds, saveCreds };
}

module.exports = { storeBackedAuth };
