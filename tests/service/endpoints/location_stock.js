// Per-location stock rows ("product_location_stock&create"), written when a
// purchase is put at the shop's default location.
//
// Besides the shapes of ../reply.js, { slowBodyMs: N } starts a 200 answer
// at once and ends its body only N ms later.
'use strict';

const reply = require('../reply');

module.exports = (api) => {
  api.on('product_location_stock', (req, res, ctx) => {
    const shape = ctx.state.data.product_location_stock || {};
    const data = Array.isArray(ctx.fields.data) ? ctx.fields.data : [];
    const upid = data.length > 0 && data[0] && data[0].upid !== undefined ? `srv-${data[0].upid}` : '';
    if (shape.slowBodyMs) {
      res.status(200).type('application/json');
      res.write('{"status": 1, ');
      const timer = setTimeout(() => res.end(`"upid": "${upid}"}`), Number(shape.slowBodyMs));
      res.on('close', () => clearTimeout(timer));
      return;
    }
    reply(res, shape, { status: 1, message: 'Stock emplacement enregistré', upid });
  });
};
