// The synchronisation pull ("indates"): the sync elements the server holds
// for a shop. Elements come from state.data.syncElements (seeded by tests,
// or published by the "updates" push of another device, see shop_services.js).
//
// An element is left out when it belongs to another shop, is acknowledged
// in `data`, or is not after `lastid`; an incremental pull (with `lastid`)
// also leaves out what the requesting device pushed itself, unless
// state.data.sendBackOwnChanges is true: a service that sends a device its
// own changes back, whether it acknowledged them or not.
//
// state.data.locationStockQuantityOnly: true makes a service that keeps each
// per-location stock record as a row holding only its absolute `quantity`
// (it does not read "quantityChange"): a full pull (no `lastid`) serves those
// rows as they stand, in place of the changes it was sent, while an
// incremental pull still relays each change as it came.
//
// state.data.indates shapes the answer (besides ../reply.js's status, raw,
// body, delayMs and hang):
//   { chunkSize: 100, chunkDelayMs: 20 }  body written in pieces
//   { noLength: true }                    no content-length (chunked)
//   { truncateAfter: 500 }                connection cut after that many bytes
//   { stall: true }                       headers sent, the body never comes
'use strict';

// A device is known by the id its description carries: "id", "uid" or
// "device_id", else "identifierForVendor", the one the program's own
// description holds.
function deviceIdOf(device) {
  if (device && typeof device === 'object') {
    return String(device.id || device.uid || device.device_id || device.identifierForVendor || '');
  }
  return device ? String(device) : '';
}

function ackedUpids(data) {
  const out = new Set();
  if (Array.isArray(data)) for (const a of data) if (a && a.upid !== undefined) out.add(String(a.upid));
  return out;
}

const STOCK_TABLE = 'product_location_stock';

function changesOfElement(e) {
  try {
    const parsed = JSON.parse(e.data);
    return Array.isArray(parsed) ? parsed : [];
  } catch (err) {
    return [];
  }
}

// The rows the service holds after every change it was sent, by record id.
function stockRows(elements) {
  const rows = new Map();
  for (const e of elements) {
    for (const change of changesOfElement(e)) {
      if (!change || change.table !== STOCK_TABLE || !Array.isArray(change.data)) continue;
      for (const row of change.data) {
        const id = row && (row.stockId !== undefined ? row.stockId : row.id);
        if (id === undefined || id === null || String(id) === '') continue;
        const key = String(id);
        if (change.action === 'delete') { rows.delete(key); continue; }
        const kept = Object.assign({}, rows.get(key) || {}, row);
        delete kept.quantityChange;
        rows.set(key, kept);
      }
    }
  }
  return [...rows.values()];
}

// The elements without their per-location stock changes, the held rows
// standing where the last of those changes stood.
function withStockRows(elements) {
  let last = -1;
  elements.forEach((e, n) => {
    if (changesOfElement(e).some((c) => c && c.table === STOCK_TABLE)) last = n;
  });
  if (last < 0) return elements;
  const out = [];
  elements.forEach((e, n) => {
    const others = changesOfElement(e).filter((c) => !(c && c.table === STOCK_TABLE));
    if (others.length > 0) out.push(Object.assign({}, e, { data: JSON.stringify(others) }));
    if (n === last) {
      out.push({
        id: e.id, upid: 'srv-stock-rows-' + e.id, shopid: e.shopid, auteur: '',
        data: JSON.stringify([{ table: STOCK_TABLE, action: 'create', data: stockRows(elements) }]),
      });
    }
  });
  return out;
}

function elementsFor(ctx) {
  const f = ctx.fields;
  const shop = f.shopid !== undefined ? String(f.shopid) : '';
  const device = deviceIdOf(f.device);
  const acked = ackedUpids(f.data);
  const after = f.lastid !== undefined && f.lastid !== '' ? Number(f.lastid) || 0 : null;
  const ofShop = (ctx.state.data.syncElements || []).filter((e) => !e.shopid || String(e.shopid) === shop);
  const all = after === null && ctx.state.data.locationStockQuantityOnly ? withStockRows(ofShop) : ofShop;
  return all
    .filter((e) => after === null || ctx.state.data.sendBackOwnChanges
      || !(device && e.device && e.device === device))
    .filter((e) => !acked.has(String(e.upid))
      || (ctx.state.data.sendBackOwnChanges && device && e.device && e.device === device))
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
