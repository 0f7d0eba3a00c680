// Cash-register sessions ("createCaisse"): the opening and the closing of a
// register post their record here.
//
// Answers are shaped by seeding state.data.createCaisse (see ../reply.js).
'use strict';

const reply = require('../reply');

module.exports = (api) => {
  api.on('createCaisse', (req, res, ctx) => {
    const cid = typeof ctx.fields.cid === 'string' ? ctx.fields.cid : '';
    reply(res, ctx.state.data.createCaisse, { status: 1, message: 'Caisse enregistrée', upid: `srv-caisse-${cid}` });
  });
};
