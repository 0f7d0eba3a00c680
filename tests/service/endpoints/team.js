// The team's account endpoints: the devices of the shop ("v2&e=devices",
// form-encoded) and the temporary password ("ressetPassword").
//
//   devices         state.data.devices shapes the answer (../reply.js); by
//                   default state.data.deviceList as a plain list
//   ressetPassword  state.data.ressetPassword, else { status: 1 }
'use strict';

const reply = require('../reply');

module.exports = (api) => {
  api.on('devices', (req, res, ctx) => {
    reply(res, ctx.state.data.devices, ctx.state.data.deviceList || []);
  });

  api.on('ressetPassword', (req, res, ctx) => {
    reply(res, ctx.state.data.ressetPassword, { status: 1, message: 'Mot de passe réinitialisé' });
  });
};
