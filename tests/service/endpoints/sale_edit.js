// The sale editor's update ("ventes&update=yes") and the shop's suppliers
// ("contacts&shopid=...&role=2").
//
// Answers are shaped by seeding state.data['ventes&update'] and
// state.data.contacts (../reply.js); by default the update is confirmed
// with a text upid and the suppliers are an empty list.
//
// A service that keeps its data (server.js --data-dir, see kept_changes.js)
// stores the edit it confirms: the sale's update, as editChange() reads it
// from the request's fields, becomes pullable like any other change, so that
// a full resynchronisation brings the edited sale back, not the old one.
'use strict';

const reply = require('../reply');

let counter = 0;

// The sale's new values as the edit's fields carry them, in the form of the
// device's own change of the sale: the record's members and its lines under
// "items".
const SALE_FIELDS = ['vid', 'montant', 'recu', 'mtc', 'mode', 'cpar', 'client', 'tva_enabled', 'tva_rate',
  'tva_amount', 'subtotal'];

function editChange(fields) {
  const row = {};
  for (const name of SALE_FIELDS) {
    if (fields[name] !== undefined && fields[name] !== null && typeof fields[name] !== 'object') row[name] = String(fields[name]);
  }
  if (fields.typev !== undefined) row.type = String(fields.typev);
  if (Array.isArray(fields.vente)) row.items = fields.vente;
  if (!row.vid) return null;
  return { table: 'vente', action: 'update', data: [row] };
}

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

module.exports.editChange = editChange;
