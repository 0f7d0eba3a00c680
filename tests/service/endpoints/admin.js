// The administration console's endpoints.
//
// superAdmin: the platform statistics for the form field `token`. Answers
// state.data.superAdmin.stats (seeded by tests; a small platform by
// default). state.data.superAdminReply shapes the answer instead (see
// reply.js): { status: 500 }, { status: 403 }, { raw: '<html>…' },
// { body: [] }, { raw: '' }, { hang: true }. A request without a token
// gets 403.
'use strict';

const reply = require('../reply');

function defaultStats() {
  return {
    shops: [
      { id: '1', nom: 'Boutique Awa', adresse: 'Dakar Plateau', telephone: '771234567', typebise: '1',
        creation: '2025-01-10 09:00:00', lastVente: '2025-01-12 18:30:00', users: [{ id: '10', role: 'admin' }] },
      { id: '2', nom: 'Pharmacie Ndiaye', adresse: 'Thiès', telephone: '781112233', typebise: '4',
        creation: '2025-02-03 10:15:00', users: [{ id: '11', role: 'admin' }, { id: '12', role: 'caissier' }] },
    ],
    users: [],
    userAdmin: [],
  };
}

function superAdminRoute(api) {
  api.on('superAdmin', (req, res, ctx) => {
    const conf = ctx.state.data.superAdmin || {};
    if (!String(ctx.fields.token || '')) return res.status(403).json({ success: false, message: 'token manquant' });
    const shape = ctx.state.data.superAdminReply;
    if (shape) return reply(res, shape, conf.stats || defaultStats());
    return res.json(conf.stats || defaultStats());
  });
}

// The staff flag of one user ("?v2&e=userAdmin", multipart: token, shopid,
// id, agent, device). state.data.userAdmin shapes the answer (reply shape,
// default {"success":true}); a success also sets `agent` of that user in
// state.data.superAdmin.stats, when statistics are seeded there.
function registerUserAdmin(api) {
  api.on('userAdmin', (req, res, ctx) => {
    const shape = ctx.state.data.userAdmin || {};
    const f = ctx.fields;
    const succeeds = !shape.hang && (shape.status || 200) === 200 && shape.raw === undefined &&
      !(shape.body && (shape.body.success === false || shape.body.status === 'error'));
    const stats = ctx.state.data.superAdmin && ctx.state.data.superAdmin.stats;
    if (succeeds && stats && typeof stats === 'object') {
      for (const key of ['userAdmin', 'users']) {
        const user = (stats[key] || []).find((u) => u && String(u.id) === String(f.id));
        if (user) user.agent = Number(f.agent) === 1 ? 1 : 0;
      }
    }
    return reply(res, shape, { success: true, message: 'Utilisateur mis à jour' });
  });
}

module.exports = (api) => {
  superAdminRoute(api);
  registerUserAdmin(api);
};
