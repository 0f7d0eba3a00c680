// The sale editor's update ("ventes&update=yes") and the shop's suppliers
// ("contacts&shopid=...&role=2").
//
// Answers are shaped by seeding state.data['ventes&update'] and
// state.data.contacts (../reply.js); by default the update is confirmed
// with a text upid and the suppliers are an empty list.
'use strict';

const reply = require('../reply');

let counter = 0;

module.exports = (api) => {
  // "?v1&e=ventes&update=yes" reaches the server as e=ventes with an "update" member.
  api.on('ventes', (req, res, ctx) => {
    if (req.query.update !== 'yes') {
      res.status(404).json({ status: 0, message: 'action ventes inconnue' });
      return;
    }
    reply(res, ctx.state.data['ventes&update'], {
      status: 1, message: 'Vente mise à jour', upid: `ue${Date.now()}${++counter}`, vid: String(ctx.fields.vid || ''),
    });
  });

  api.on('contacts', (req, res, ctx) => {
    reply(res, ctx.state.data.contacts, []);
  });
};
