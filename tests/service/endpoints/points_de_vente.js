// Points of sale: "?v3&e=pointDeVente" receives one point created on a
// device (fields pointDeVenteId, name, address, phone, email, isActive,
// createdAt, updatedAt, data, device).
//
// The answer is shaped by state.data.pointDeVente (see ../reply.js): 500,
// HTML, or no answer at all; by default {status: "success"}. Received points
// are kept in state.data.pointsDeVente by pointDeVenteId.
'use strict';

const reply = require('../reply');

module.exports = (api) => {
  api.on('pointDeVente', (req, res, ctx) => {
    const f = ctx.fields;
    if (f.pointDeVenteId !== undefined) {
      ctx.state.data.pointsDeVente = ctx.state.data.pointsDeVente || {};
      ctx.state.data.pointsDeVente[String(f.pointDeVenteId)] = {
        pointDeVenteId: f.pointDeVenteId, name: f.name, address: f.address, phone: f.phone, email: f.email,
        isActive: f.isActive, createdAt: f.createdAt, updatedAt: f.updatedAt,
      };
    }
    reply(res, ctx.state.data.pointDeVente, { status: 'success' });
  });
};
