// The pending-change flush ("updates"), the user's shop list ("configs") and
// the sandbox wipe ("sandboxReset").
//
// A push answered 200 also becomes pullable: each pushed change record is
// published as one sync element of state.data.syncElements (see sync.js)
// under the change's own upid, marked with the pushing device so that it
// does not come back to it.
//
// Answers are shaped by seeding state.data[<endpoint>] (see ../reply.js).
'use strict';

const reply = require('../reply');
const { deviceIdOf } = require('./sync');
const { addElement } = require('../sync_elements');

function publish(ctx) {
  const changes = Array.isArray(ctx.fields.data) ? ctx.fields.data : [];
  for (const c of changes) {
    if (!c || typeof c !== 'object') continue;
    // The element bears the change's own upid, as the device sent it.
    addElement(ctx.state.data, {
      shopid: ctx.fields.shopid, device: deviceIdOf(ctx.fields.device), change: c, upid: c.upid,
    });
  }
}

// What a service holding a shop's sales answers as its figures: the amount
// of its paid sales (type "1", not cancelled) of today, of yesterday and of
// this week from Monday, in the service's local time, read from the sales
// the devices sent (the pullable sync elements of table "vente").
function localDay(d) {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

function salesFigures(d, shopid, now = new Date()) {
  const sales = new Map();
  for (const element of d.syncElements || []) {
    if (String(element.shopid) !== String(shopid)) continue;
    let changes = [];
    try { changes = JSON.parse(element.data || '[]'); } catch (e) { continue; }
    for (const change of Array.isArray(changes) ? changes : []) {
      if (!change || change.table !== 'vente' || !Array.isArray(change.data)) continue;
      for (const row of change.data) {
        if (!row || row.vid === undefined) continue;
        const vid = String(row.vid);
        // An update changes only the members it carries.
        sales.set(vid, { ...(sales.get(vid) || {}), ...row });
      }
    }
  }
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const day = (offset) => localDay(new Date(today.getFullYear(), today.getMonth(), today.getDate() + offset));
  const monday = day(-((today.getDay() + 6) % 7));
  const figures = { today: 0, yesterday: 0, week: 0 };
  for (const sale of sales.values()) {
    if (String(sale.type) !== '1' || String(sale.annulation || '0') === '1') continue;
    const amount = Math.round(Number(sale.montant));
    const saleDay = String(sale.date || '').slice(0, 10);
    if (!Number.isFinite(amount) || !/^\d{4}-\d{2}-\d{2}$/.test(saleDay)) continue;
    if (saleDay === day(0)) figures.today += amount;
    if (saleDay === day(-1)) figures.yesterday += amount;
    if (saleDay >= monday && saleDay <= day(0)) figures.week += amount;
  }
  return { today: String(figures.today), yesterday: String(figures.yesterday), week: String(figures.week) };
}

module.exports = (api) => {
  // { refuseUpids: ["…"] } in state.data.updates: a push carrying one of
  // these changes is answered 200 {"success": false} and stores nothing.
  // { refuseNext: n }: the next n pushes are refused so, whatever they carry.
  api.on('updates', (req, res, ctx) => {
    const shape = ctx.state.data.updates || {};
    const refused = new Set((shape.refuseUpids || []).map(String));
    const changes = Array.isArray(ctx.fields.data) ? ctx.fields.data : [];
    if (shape.refuseNext > 0) {
      shape.refuseNext -= 1;
      return reply(res, {}, { success: false, message: 'Service indisponible' });
    }
    if (refused.size && changes.some((c) => c && refused.has(String(c.upid)))) {
      return reply(res, {}, { success: false, message: 'Modification refusée' });
    }
    if (!shape.hang && (!shape.status || shape.status === 200)) publish(ctx);
    reply(res, ctx.state.data.updates, { status: 1, message: 'Mises à jour enregistrées' });
  });

  // The seeded list when there is one, else the shops of the signed-in
  // account (its shop, then those it made: account.shops), each with its
  // figures: an entry carries `shopid`, which the shop screens key on.
  api.on('configs', (req, res, ctx) => {
    const d = ctx.state.data;
    if (d.shops) return reply(res, d.configs, d.shops);
    const tel = (d.tokens || {})[String(req.query.token || ctx.fields.token || '')];
    const account = tel && (d.accounts || {})[tel];
    const records = d.shopRecords || {};
    const ids = account ? [account.shopid, ...(account.shops || [])].filter((id) => id && records[id]) : [];
    const list = [...new Set(ids.map(String))].map((id) => {
      const shop = records[id];
      return {
        shopid: id, nom: shop.nom || '', logo: shop.logo || 'default.png',
        typebise: shop.typebise || '', role: account.role || '4', telephone: shop.telephone || '',
        adresse: shop.adresse || '', ...salesFigures(d, id),
      };
    });
    reply(res, d.configs, list);
  });

  api.on('sandboxReset', (req, res, ctx) => {
    reply(res, ctx.state.data.sandboxReset, {
      status: 1, message: 'Données de test supprimées', deleted: { ventes: 3, produits: '2' },
    });
  });
};

module.exports.salesFigures = salesFigures;
