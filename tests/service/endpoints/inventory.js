// Inventory groups ("groupInventaire", v2) and inventory counts
// ("createInventory", v1 with create=yes).
//
// Answers are shaped by seeding state.data[<endpoint>] (see ../reply.js);
// by default both confirm with the upid of the change they carried.
'use strict';

const reply = require('../reply');

function changeUpid(fields) {
  const data = Array.isArray(fields.data) ? fields.data : [];
  return data.length > 0 && data[0] && data[0].upid !== undefined ? String(data[0].upid) : '';
}

module.exports = (api) => {
  api.on('groupInventaire', (req, res, ctx) => {
    reply(res, ctx.state.data.groupInventaire, { upid: `srv-${changeUpid(ctx.fields)}` });
  });

  api.on('createInventory', (req, res, ctx) => {
    reply(res, ctx.state.data.createInventory, { upid: `srv-${changeUpid(ctx.fields)}` });
  });
};
