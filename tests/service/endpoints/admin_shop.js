// The console's follow-up of one shop: its activity ("?v1&e=shopdetails",
// urlencoded), the deletion of one entry ("&delete=yes") and the position
// it records ("?v1&e=addlocation"). Every request is recorded with its
// fields (state.requests).
//
// Answers are shaped by seeding (see reply.js):
//   shopdetails:        the load answer: { body: {...} | [...] }, { raw }, { status }, { hang }
//                       (default: an object answer with empty lists)
//   shopdetailsDelete:  the delete answer (default {"success":true})
//   addlocation:        the position answer (default {"success":true})
'use strict';

const reply = require('../reply');

module.exports = (api) => {
  api.on('shopdetails', (req, res, ctx) => {
    if (req.query.delete === 'yes') return reply(res, ctx.state.data.shopdetailsDelete, { success: true });
    return reply(res, ctx.state.data.shopdetails, { ventes: [], credits: [], products: [] });
  });

  api.on('addlocation', (req, res, ctx) => reply(res, ctx.state.data.addlocation, { success: true }));
};
