// Online payments, cash-outs and deposits: "paiements" and "cashout" (v2),
// "versements" with its receipt files and "versement_recette" (v3).
//
// Answers are shaped by seeding state.data.<endpoint> (see ../reply.js):
// a status, a body, a raw text (an HTML page, an empty body) or a hang.
// Without a shape, "paiements" lists state.data.paiementsList and
// state.data.cashoutsList plus the cash-outs accepted since the last reset.
'use strict';

const reply = require('../reply');

module.exports = (api) => {
  api.on('paiements', (req, res, ctx) => {
    const data = ctx.state.data;
    const created = data.cashoutsCreated || [];
    reply(res, data.paiements, {
      paiements: data.paiementsList || [],
      cashouts: (data.cashoutsList || []).concat(created),
    });
  });

  api.on('cashout', (req, res, ctx) => {
    const data = ctx.state.data;
    const shape = data.cashout;
    if (!shape) {
      const f = ctx.fields;
      data.cashoutsCreated = (data.cashoutsCreated || []).concat([{
        vid: f.vid, date: f.date, montant: f.montant, mode: f.mode, client: 's',
        telephone: f.telephone, notes: f.notes, auteur: f.auteur,
      }]);
    }
    reply(res, shape, { success: true, message: 'Cashout enregistré' });
  });

  api.on('versements', (req, res, ctx) => {
    reply(res, ctx.state.data.versements, { status: 1, message: 'Versement enregistré' });
  });

  api.on('versement_recette', (req, res, ctx) => {
    reply(res, ctx.state.data.versement_recette, { status: 1, message: 'Versement recette enregistré' });
  });
};
