// Invoices ("createFacture": creations and, with the field action
// "update", updates) and the lines of one sale ("allachat").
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

  // The lines of one sale: state.data.allachat = { lines: {<vente>: [...]} }
  // plus the usual shapes (status, raw, hang).
  api.on('allachat', (req, res, ctx) => {
    const shape = ctx.state.data.allachat || {};
    const vente = String(ctx.fields.vente || (req.query && req.query.vente) || '');
    const lines = (shape.lines && shape.lines[vente]) || [];
    reply(res, shape, lines);
  });
};
