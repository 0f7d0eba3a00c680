// The synchronisation pull ("indates"): the sync elements the server holds
// for a shop. Elements come from state.data.syncElements (seeded by tests,
// or published by the "updates" push of another device, see shop_services.js).
//
// An element is left out when it belongs to another shop, is acknowledged
// in `data`, or is not after `lastid`; an incremental pull (with `lastid`)
// also leaves out what the requesting device pushed itself.
//
// state.data.indates shapes the answer (besides ../reply.js's status, raw,
// body, delayMs and hang):
//   { chunkSize: 100, chunkDelayMs: 20 }  body written in pieces
//   { noLength: true }                    no content-length (chunked)
//   { truncateAfter: 500 }                connection cut after that many bytes
//   { stall: true }                       headers sent, the body never comes
'use strict';

function deviceIdOf(device) {
  if (device && typeof device === 'object') return String(device.id || device.uid || device.device_id || '');
  return device ? String(device) : '';
}

function ackedUpids(data) {
  const out = new Set();
  if (Array.isArray(data)) for (const a of data) if (a && a.upid !== undefined) out.add(String(a.upid));
  return out;
}

function elementsFor(ctx) {
  const f = ctx.fields;
  const shop = f.shopid !== undefined ? String(f.shopid) : '';
  const device = deviceIdOf(f.device);
  const acked = ackedUpids(f.data);
  const after = f.lastid !== undefined && f.lastid !== '' ? Number(f.lastid) || 0 : null;
  const all = ctx.state.data.syncElements || [];
  return all
    .filter((e) => !e.shopid || String(e.shopid) === shop)
    .filter((e) => after === null || !(device && e.device && e.device === device))
    .filter((e) => !acked.has(String(e.upid)))
    .filter((e) => after === null || Number(e.id) > after)
    .map((e) => {
      const out = { id: e.id, upid: e.upid, shopid: e.shopid, auteur: e.auteur, data: e.data };
      return out;
    });
}

function send(res, shape, text) {
  const s = shape || {};
  if (s.hang) return;
  const go = () => {
    const raw = typeof s.raw === 'string';
    const body = Buffer.from(raw ? s.raw : text, 'utf8');
    res.status(s.status || 200);
    res.setHeader('Content-Type', raw ? 'text/html' : 'application/json; charset=utf-8');
    if (!s.noLength) res.setHeader('Content-Length', String(body.length));
    if (s.stall) { res.flushHeaders(); return; }
    const limit = s.truncateAfter !== undefined ? Math.min(Number(s.truncateAfter), body.length) : body.length;
    const size = Math.max(1, Number(s.chunkSize) || body.length || 1);
    let pos = 0;
    const next = () => {
      if (pos >= limit) {
        if (s.truncateAfter !== undefined) res.socket.destroy();
        else res.end();
        return;
      }
      const end = Math.min(pos + size, limit);
      res.write(body.subarray(pos, end));
      pos = end;
      if (s.chunkDelayMs) setTimeout(next, Number(s.chunkDelayMs));
      else setImmediate(next);
    };
    next();
  };
  if (s.delayMs) setTimeout(go, Number(s.delayMs));
  else go();
}

module.exports = (api) => {
  api.on('indates', (req, res, ctx) => {
    const shape = ctx.state.data.indates || {};
    const text = shape.body !== undefined ? JSON.stringify(shape.body) : JSON.stringify(elementsFor(ctx));
    send(res, shape, text);
  });
};

module.exports.deviceIdOf = deviceIdOf;
