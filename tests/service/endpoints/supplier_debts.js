// A payment to a supplier ("?v3&e=createPaiementDette"), sent with its
// receipt picture as the file part "justificatif" (recorded with the
// request under "files").
//
// The answer is shaped by state.data.createPaiementDette (../reply.js):
// { body: { success: "true" } }, { body: { success: false } },
// { raw: "<html>..." }, { status: 500 }, { hang: true }.
'use strict';

const reply = require('../reply');

module.exports = (api) => {
  api.on('createPaiementDette', (req, res, ctx) => {
    reply(res, ctx.state.data.createPaiementDette, {
      success: true, message: 'Paiement enregistré', pid: String(ctx.fields.pid || ''),
    });
  });
};
