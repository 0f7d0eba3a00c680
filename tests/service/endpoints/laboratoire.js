// Production kitchens: "?v3&e=laboratoire" receives one kitchen saved on a
// device (fields lid, name, description, pointDeVenteId, actif, date, data).
//
// The answer is shaped by state.data.laboratoire (see ../reply.js); by
// default {status: "success"}. Received kitchens are kept in
// state.data.laboratoires by lid.
'use strict';

const reply = require('../reply');

module.exports = (api) => {
  api.on('laboratoire', (req, res, ctx) => {
    const f = ctx.fields;
    if (f.lid !== undefined) {
      ctx.state.data.laboratoires = ctx.state.data.laboratoires || {};
      ctx.state.data.laboratoires[String(f.lid)] = {
        lid: f.lid, name: f.name, description: f.description, pointDeVenteId: f.pointDeVenteId, actif: f.actif, date: f.date,
      };
    }
    reply(res, ctx.state.data.laboratoire, { status: 'success' });
  });
};
