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

  // The seeded list when there is one, else the shop of the signed-in
  // account: an entry carries `shopid`, which the shop screens key on.
  api.on('configs', (req, res, ctx) => {
    const d = ctx.state.data;
    if (d.shops) return reply(res, d.configs, d.shops);
    const tel = (d.tokens || {})[String(req.query.token || ctx.fields.token || '')];
    const account = tel && (d.accounts || {})[tel];
    const shop = account && account.shopid && (d.shopRecords || {})[account.shopid];
    const list = shop ? [{
      shopid: String(account.shopid), nom: shop.nom || '', logo: shop.logo || 'default.png',
      typebise: shop.typebise || '', role: account.role || '4', telephone: shop.telephone || '',
      adresse: shop.adresse || '', today: '0', yesterday: '0', week: '0',
    }] : [];
    reply(res, d.configs, list);
  });

  api.on('sandboxReset', (req, res, ctx) => {
    reply(res, ctx.state.data.sandboxReset, {
      status: 1, message: 'Données de test supprimées', deleted: { ventes: 3, produits: '2' },
    });
  });
};
