// Invoices made from a sale on the receipt ("createFacture").
//
// Answers are shaped by seeding state.data.createFacture (see ../reply.js);
// by default the invoice is confirmed with a text "upid".
'use strict';

const reply = require('../reply');

let counter = 0;

module.exports = (api) => {
  api.on('createFacture', (req, res, ctx) => {
    reply(res, ctx.state.data.createFacture, {
      status: 1, message: 'Facture enregistrée', upid: `sf${Date.now()}${++counter}`,
      fid: String(ctx.fields.fid || ''),
    });
  });
};
