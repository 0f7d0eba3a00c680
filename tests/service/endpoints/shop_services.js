// The pending-change flush ("updates"), the user's shop list ("configs") and
// the sandbox wipe ("sandboxReset").
//
// Answers are shaped by seeding state.data[<endpoint>] (see ../reply.js).
'use strict';

const reply = require('../reply');

module.exports = (api) => {
  api.on('updates', (req, res, ctx) => {
    reply(res, ctx.state.data.updates, { status: 1, message: 'Mises à jour enregistrées' });
  });

  api.on('configs', (req, res, ctx) => {
    reply(res, ctx.state.data.configs, ctx.state.data.shops || []);
  });

  api.on('sandboxReset', (req, res, ctx) => {
    reply(res, ctx.state.data.sandboxReset, {
      status: 1, message: 'Données de test supprimées', deleted: { ventes: 3, produits: '2' },
    });
  });
};
