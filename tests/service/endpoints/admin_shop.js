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
//   addstockCreate:     the product creation answer ("&create=yes", multipart,
//                       the picture as the file part "image"; default
//                       {"success":true,"upid":"<server id>"})
//   addstockUpdate:     the product update answer ("&update=yes"; default
//                       {"success":true})
'use strict';

const reply = require('../reply');

// The console's product forms: one product of a followed shop created or
// changed on the service. The picture's file part is recorded with the
// request (ctx.record.files).
function registerAddStock(api) {
  api.on('addstock', (req, res, ctx) => {
    if (req.query.update === 'yes') return reply(res, ctx.state.data.addstockUpdate, { success: true });
    if (req.query.create === 'yes') {
      return reply(res, ctx.state.data.addstockCreate, { success: true, upid: `srv-${ctx.fields.pid || ''}` });
    }
    return reply(res, { status: 400 }, { success: false, message: 'create=yes ou update=yes attendu' });
  });
}

module.exports = (api) => {
  registerAddStock(api);
  api.on('shopdetails', (req, res, ctx) => {
    if (req.query.delete === 'yes') return reply(res, ctx.state.data.shopdetailsDelete, { success: true });
    return reply(res, ctx.state.data.shopdetails, { ventes: [], credits: [], products: [] });
  });

  api.on('addlocation', (req, res, ctx) => reply(res, ctx.state.data.addlocation, { success: true }));
};
