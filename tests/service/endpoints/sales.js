// The counter's sale ("createVente") and walk-in customer ("users&create").
//
// A sale paid by Wave, Orange Money or card is answered with a payment link
// under "paiement"; a cash or credit sale without one. Answers are shaped by
// seeding state.data.createVente / state.data['users&create'] (../reply.js).
// The barter record ("createTroc") is answered with a upid; its answer is
// shaped by state.data.createTroc the same way ({ status: 500 }, { raw:
// "<html>" }, { body: {...} } for an answer without "upid", { hang: true }).
'use strict';

const reply = require('../reply');

let counter = 0;
const nextUpid = (prefix) => `${prefix}${Date.now()}${++counter}`;

const linkKeys = {
  wave: 'wave_launch_url',
  orangemoney: 'orange_money_launch_url',
  carte: 'stripe_checkout_url',
};

module.exports = (api) => {
  api.on('createVente', (req, res, ctx) => {
    // A cancellation from the receipt: its own answer shape, seeded under
    // state.data.createVenteAnnulation.
    if (String(ctx.fields.annulation || '') === '1') {
      reply(res, ctx.state.data.createVenteAnnulation,
        { status: 1, message: 'Vente annulée', upid: nextUpid('sa'), vid: String(ctx.fields.vid || '') });
      return;
    }
    const vid = String(ctx.fields.vid || '');
    const answer = { status: 1, message: 'Vente enregistrée', upid: nextUpid('sv'), vid };
    const key = linkKeys[String(ctx.fields.mode || '').toLowerCase()];
    if (key) answer.paiement = { [key]: `http://127.0.0.1/paiement/${encodeURIComponent(vid)}` };
    reply(res, ctx.state.data.createVente, answer);
  });

  // "?v1&e=users&create" reaches the server as e=users with a "create" member.
  // The team screens use the same endpoint: "users&create=yes&config=yes"
  // (a member and his account) and "users&update=yes", shaped by
  // state.data['users&config'] and state.data['users&update']. The contact
  // form reads the created contact's token from the create answer: seed
  // { body: { token } }, { body: [{ user_token }] }, { raw: '' } (empty) or
  // { raw: '<html>' } (not JSON) to shape it.
  api.on('users', (req, res, ctx) => {
    if ('update' in req.query) {
      reply(res, ctx.state.data['users&update'], { status: 1, message: 'Utilisateur mis à jour', uid: String(ctx.fields.uid || '') });
      return;
    }
    if (!('create' in req.query)) {
      res.status(404).json({ status: 0, message: 'action users inconnue' });
      return;
    }
    if ('config' in req.query) {
      reply(res, ctx.state.data['users&config'], { status: 1, message: 'Utilisateur créé', uid: String(ctx.fields.uid || '') });
      return;
    }
    reply(res, ctx.state.data['users&create'], {
      status: 1, message: 'Client créé', upid: nextUpid('su'), uid: String(ctx.fields.uid || ''),
    });
  });

  api.on('createTroc', (req, res, ctx) => {
    reply(res, ctx.state.data.createTroc, {
      status: 1, message: 'Troc enregistré', upid: nextUpid('st'), trocid: String(ctx.fields.trocid || ''),
    });
  });
};
