// Stock-outs ("createStock") and sale returns ("createRetour").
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
  api.on('createStock', (req, res, ctx) => {
    reply(res, ctx.state.data.createStock, { status: 1, upid: `srv-${changeUpid(ctx.fields)}` });
  });

  api.on('createRetour', (req, res, ctx) => {
    reply(res, ctx.state.data.createRetour, { status: 1, upid: `srv-${changeUpid(ctx.fields)}` });
  });
};
