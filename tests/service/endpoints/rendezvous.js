// The service sale's appointment closing ("?v1&e=updateRendezVous").
// Answers are shaped by seeding state.data.updateRendezVous (../reply.js).
'use strict';

const reply = require('../reply');

module.exports = (api) => {
  api.on('updateRendezVous', (req, res, ctx) => {
    reply(res, ctx.state.data.updateRendezVous, {
      status: 1, message: 'Rendez-vous mis à jour', rdvId: String(ctx.fields.rdvId || ''),
      statut: String(ctx.fields.statut || ''),
    });
  });
};
