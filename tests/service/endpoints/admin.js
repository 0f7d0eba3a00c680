// The administration console's endpoints (urlencoded forms).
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

module.exports = (api) => {
  superAdminRoute(api);
};
