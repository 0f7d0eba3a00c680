// Sign-in: "connected", "sendOtp" (v3), "verifOtp", "createPassword" (v3),
// "getShop" and "switcher".
//
// Accounts live in state.data.accounts, by their nine-digit number:
//   { "771234567": { nom: "Awa Diop", securityCode: "246810", id: "5", uid: "u-5",
//                    role: "4", shopid: "12" } }
// An unknown number gets a new account without a name (the name dialog).
// The one-time code every account accepts is state.data.otpCode ("123456").
// The shop of an account is state.data.shopRecords[<shopid>]; an account without
// shopid has none ({"id": "0"}).
// state.data.signature, when set, is the only `signature` accepted.
//
// Each endpoint's answer can be shaped by seeding state.data[<endpoint>]
// (see ../reply.js): status, body, raw, delayMs, hang. For "verifOtp" the
// shape applies to the `code` form and `verifOtpPassword` to the `password` form.
'use strict';

const crypto = require('crypto');
const reply = require('../reply');

function accounts(state) {
  state.data.accounts = state.data.accounts || {};
  return state.data.accounts;
}

function tokens(state) {
  state.data.tokens = state.data.tokens || {};
  return state.data.tokens;
}

function accountOf(ctx) {
  const tel = tokens(ctx.state)[String(ctx.fields.token || '')];
  return tel ? { tel, account: accounts(ctx.state)[tel] } : null;
}

function userRecord(tel, a) {
  return {
    id: a.id || '1', uid: a.uid || ('u-' + tel), role: a.role || '4', nom: a.nom || '',
    telephone: tel, avatar: 'default.png', acttif: 1,
    password: a.securityCode ? '1' : '',
  };
}

module.exports = (api) => {
  api.on('connected', (req, res, ctx) => {
    const d = ctx.state.data;
    if (d.connected) return reply(res, d.connected, {});
    if (d.signature && ctx.fields.signature !== d.signature) {
      return res.status(403).json({ status: 'error', message: 'Application non reconnue' });
    }
    const tel = String(ctx.fields.tel || '');
    let account = accounts(ctx.state)[tel];
    if (!account && ctx.fields.mot_de_passe_oublie === '1') {
      return res.json({ status: 'error', message: 'Numéro introuvable' });
    }
    if (!account) {
      account = { nom: '' };
      accounts(ctx.state)[tel] = account;
    }
    // An account keeps its token from one sign-in to the next, as the
    // records it wrote name it by that token.
    const known = Object.keys(tokens(ctx.state)).find((t) => tokens(ctx.state)[t] === tel);
    const token = known || 'tok-' + crypto.randomBytes(12).toString('hex');
    tokens(ctx.state)[token] = tel;
    res.json({ token, nom: account.nom || '', password: account.securityCode ? '1' : '' });
  });

  api.on('sendOtp', (req, res, ctx) => {
    const found = accountOf(ctx);
    if (found && ctx.fields.nom) found.account.nom = String(ctx.fields.nom);
    reply(res, ctx.state.data.sendOtp || { raw: '' }, {});
  });

  api.on('verifOtp', (req, res, ctx) => {
    const d = ctx.state.data;
    const byPassword = ctx.fields.password !== undefined;
    const shape = byPassword ? d.verifOtpPassword : d.verifOtp;
    if (shape) return reply(res, shape, {});
    const found = accountOf(ctx);
    if (!found) return res.json({ success: false, message: 'Session expirée, recommencez' });
    const expected = byPassword ? found.account.securityCode : (d.otpCode || '123456');
    const given = String(byPassword ? ctx.fields.password : ctx.fields.code);
    if (!expected || given !== String(expected)) {
      return res.json({ success: false, message: 'Code incorrect ou expiré' });
    }
    const user = userRecord(found.tel, found.account);
    // The forgotten-code road always asks for a new code.
    if (ctx.fields.mot_de_passe_oublie === '1') user.password = '';
    res.json({ success: true, data: user });
  });

  api.on('createPassword', (req, res, ctx) => {
    if (ctx.state.data.createPassword) return reply(res, ctx.state.data.createPassword, {});
    const found = accountOf(ctx);
    if (!found) return res.json({ success: false, message: 'Session expirée' });
    found.account.securityCode = String(ctx.fields.password || '');
    res.json({ success: true, message: 'Password created successfully' });
  });

  api.on('getShop', (req, res, ctx) => {
    const d = ctx.state.data;
    if (d.getShop) return reply(res, d.getShop, {});
    const found = accountOf(ctx);
    const shopid = found && found.account.shopid;
    const shop = shopid && d.shopRecords && d.shopRecords[shopid];
    res.json(shop || { id: '0' });
  });

  api.on('switcher', (req, res, ctx) => {
    reply(res, ctx.state.data.switcher, { status: 'ok' });
  });
};
