// Cash-register sessions ("createCaisse"): the opening and the closing of a
// register post their record here.
//
// Answers are shaped by seeding state.data.createCaisse (see ../reply.js).
'use strict';

const reply = require('../reply');

module.exports = (api) => {
  api.on('createCaisse', (req, res, ctx) => {
    const f = ctx.fields;
    const cid = typeof f.cid === 'string' ? f.cid : '';
    // Openings ("etat" "1") and closings ("etat" "0") as the service keeps
    // them; a test reads state.data.caisses back.
    if (!ctx.state.data.createCaisse) {
      ctx.state.data.caisses = (ctx.state.data.caisses || []).concat([{
        cid, etat: f.etat, datec: f.datec, cash: f.cash, om: f.om, wave: f.wave, paypal: f.paypal,
        carte: f.carte, commentaire: f.commentaire, pointDeVenteId: f.pointDeVenteId,
      }]);
    }
    reply(res, ctx.state.data.createCaisse, { status: 1, message: 'Caisse enregistrée', upid: `srv-caisse-${cid}` });
  });
};
