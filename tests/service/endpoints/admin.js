// The administration console's own endpoints.
'use strict';

const reply = require('../reply');

// The staff flag of one user ("?v2&e=userAdmin", multipart: token, shopid,
// id, agent, device). state.data.userAdmin shapes the answer (reply shape,
// default {"success":true}); a success also sets `agent` of that user in
// state.data.superAdmin.body, when a statistics answer is seeded there.
function registerUserAdmin(api) {
  api.on('userAdmin', (req, res, ctx) => {
    const shape = ctx.state.data.userAdmin || {};
    const f = ctx.fields;
    const succeeds = !shape.hang && (shape.status || 200) === 200 && shape.raw === undefined &&
      !(shape.body && (shape.body.success === false || shape.body.status === 'error'));
    const stats = ctx.state.data.superAdmin && ctx.state.data.superAdmin.body;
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
  registerUserAdmin(api);
};
