// What a service that keeps its data (server.js --data-dir) does with the
// requests the application sends directly rather than through its queue:
//
// - a request whose "data" field carries change records ({ upid, auteur,
//   table, action, data }), and whose answer is 200 and does not say it
//   failed, is published as sync elements, as a pushed change ("updates")
//   is, so that the next full pull brings it back; the element takes the
//   answer's "upid" when it names one no element bears yet; the sale
//   editor's update ("ventes&update=yes"), whose fields carry the sale, is
//   published the same way as the sale's update (endpoints/sale_edit.js);
// - a "settings" call that changes a switch keeps the switches it carries
//   (a load does not: see keepShop), and an "updateShop" call the shop's
//   fields and switches it carries, in that shop's own record, which the
//   sign-in ("getShop") and the settings answer give back.
// The answers themselves are those of the endpoints, unchanged.
'use strict';

const { addElement } = require('./sync_elements');
const { deviceIdOf } = require('./endpoints/sync');
const { editChange } = require('./endpoints/sale_edit');

// The pull and the push keep their own rules.
const OWN_RULES = new Set(['indates', 'updates']);

function changesOf(data) {
  if (!Array.isArray(data) || data.length === 0) return null;
  const isChange = (c) => c && typeof c === 'object' && !Array.isArray(c)
    && typeof c.table === 'string' && c.table !== '' && typeof c.action === 'string' && c.action !== '';
  return data.every(isChange) ? data : null;
}

// What the application reads as a refusal: success false, status 0 or
// "error", an error member, or a bare false or 0.
function saysFailed(body) {
  if (body === false || body === 0 || body === null || body === undefined) return true;
  if (typeof body !== 'object' || Array.isArray(body)) return false;
  if (body.success === false) return true;
  if (body.status === 0 || body.status === '0' || body.status === 'error') return true;
  return Boolean(body.error);
}

// The changes a direct request carries: its "data" field's change records,
// or the sale an edit carries in its fields.
function carriedChanges(endpoint, req, ctx) {
  if (endpoint === 'ventes' && req.query.update === 'yes') {
    const change = editChange(ctx.fields);
    return change ? [change] : null;
  }
  return changesOf(ctx.fields.data);
}

function publishWhenTaken(res, ctx, changes) {
  if (!changes) return;
  const json = res.json;
  res.json = function publishThenAnswer(body) {
    res.json = json;
    if (res.statusCode === 200 && !saysFailed(body)) {
      const answerUpid = body && typeof body === 'object' ? body.upid : undefined;
      changes.forEach((change, n) => addElement(ctx.state.data, {
        shopid: ctx.fields.shopid,
        device: deviceIdOf(ctx.fields.device),
        change,
        upid: n === 0 && (typeof answerUpid === 'string' || typeof answerUpid === 'number') ? answerUpid : undefined,
      }));
    }
    return json.call(this, body);
  };
}

// The shop's fields an "updateShop" call carries, and the switches among them.
const SHOP_FIELDS = ['nom', 'telephone', 'adresse', 'typebise', 'logo', 'email', 'ninea', 'registre_commerce',
  'iban', 'cachet', 'signature'];
const SHOP_SWITCHES = ['tva', 'credit', 'depenses', 'caisse', 'stock_add', 'stock_import', 'stock_scan'];

function keptSwitchesOf(shop) {
  try { return JSON.parse(shop.settings || '{}') || {}; } catch (e) { return {}; }
}

function keepSwitches(shop, map) {
  const kept = keptSwitchesOf(shop);
  for (const [key, value] of Object.entries(map)) {
    if (typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') kept[key] = String(value);
  }
  shop.settings = JSON.stringify(kept);
  if (kept.tva !== undefined) shop.tva = kept.tva;
  return shop.settings;
}

function keepShop(endpoint, ctx) {
  const d = ctx.state.data;
  const f = ctx.fields;
  const shop = d.shopRecords && d.shopRecords[String(f.shopid || '')];
  if (!shop) return;
  if (endpoint === 'settings') {
    // A load sends the device's own copy, which after a change of shop is
    // only defaults: what this shop keeps changes by a switch flipped (the
    // full map, which alone names the merchant code) or, for a shop that
    // keeps nothing yet, by its first settings.
    const map = f.data;
    if (!map || typeof map !== 'object' || Array.isArray(map)) return;
    if ('qrcode_marchand' in map || Object.keys(keptSwitchesOf(shop)).length === 0) keepSwitches(shop, map);
    return;
  }
  for (const name of SHOP_FIELDS) if (typeof f[name] === 'string') shop[name] = f[name];
  const switches = {};
  for (const name of SHOP_SWITCHES) if (typeof f[name] === 'string') switches[name] = f[name];
  keepSwitches(shop, switches);
}

// Called for every request of the API entry point, before its endpoint.
function beforeEndpoint(endpoint, req, res, ctx) {
  if (OWN_RULES.has(endpoint)) return;
  if (endpoint === 'settings' || endpoint === 'updateShop') keepShop(endpoint, ctx);
  publishWhenTaken(res, ctx, carriedChanges(endpoint, req, ctx));
}

module.exports = { beforeEndpoint };
