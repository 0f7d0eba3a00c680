// The shop's feature switches ("?v1&e=settings") and the shop update that
// the stock switches send ("?v1&e=updateShop").
// Every call answers in shop.settings the settings (JSON text) of the shop it
// names: those of its record in state.data.shopRecords when the service has
// one, else the seeded state.data.shopSettings. It stores nothing itself:
// what each call sent is read from the recorded requests (a service started
// with --data-dir keeps the switches and the shop's fields in the shop's
// record, see ../kept_changes.js).
// Answers are shaped by seeding state.data.settings / state.data.updateShop
// (../reply.js): status, raw body, empty body (raw: ''), hang. The shop
// record of the load answer can be replaced by state.data.settingsShop.
'use strict';

const reply = require('../reply');

module.exports = (api) => {
  api.on('settings', (req, res, ctx) => {
    const data = ctx.state.data;
    data.settingsCalls = (data.settingsCalls || 0) + 1;
    const shopid = String(ctx.fields.shopid || '');
    const record = data.shopRecords && data.shopRecords[shopid];
    // A shop the service keeps answers its own settings, never another's.
    const settings = record ? (record.settings || '{}') : (data.shopSettings !== undefined ? data.shopSettings : '{}');
    const shop = data.settingsShop !== undefined ? data.settingsShop : { shopid, settings };
    reply(res, data.settings, { success: true, shop });
  });

  // The shop edit form's update: its text fields and the "logo" file part
  // (name, size, type) are kept in state.data.shopUpdates, one per call.
  api.on('updateShop', (req, res, ctx) => {
    const data = ctx.state.data;
    const logo = ctx.record.files.find((f) => f.field === 'logo') || null;
    (data.shopUpdates = data.shopUpdates || []).push({ fields: ctx.record.fields, logo });
    reply(res, data.updateShop, { success: true, message: 'Boutique mise à jour' });
  });
};
