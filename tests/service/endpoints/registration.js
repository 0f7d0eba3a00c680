// Sign-in by QR code, shop creation and the profile form: "remoteLogin"
// (urlencoded form), "createShop", the lists "catalogue&all=yes" and "ville",
// "updateUser" and "createPass".
//
// Every answer can be shaped by seeding state.data[<endpoint>] (see ../reply.js):
// status, body, raw, delayMs, hang. Without a shape:
//   remoteLogin   {success: true, data: {token, telephone, ...}} with the event's token
//   createShop    {shopid: "4521" (the next free id when state.data.shopRecords
//                 has it; the new shop's record is added there), shop: {...},
//                 update: {upid, dateup}}
//   catalogue     state.data.categories, else six categories (ids "1" to "6")
//   ville         state.data.villes, else four cities
//   updateUser    the quoted name of the received picture, "default.png" without one
//   createPass    {status: "success"}
// The QR socket gets its events through /__test/socket/emit with `to`.
'use strict';

const reply = require('../reply');

const defaultCategories = [
  { id: '1', nom: 'Boutique', image: null },
  { id: '2', nom: 'Quincaillerie', image: null },
  { id: '3', nom: 'Salon', image: null },
  { id: '4', nom: 'Pharmacie', image: null },
  { id: '5', nom: 'Restaurant', image: null },
  { id: '6', nom: 'Pressing', image: null },
];

const defaultVilles = [
  { id: '1', nom: 'Dakar' },
  { id: '2', nom: 'Thiès' },
  { id: '3', nom: 'Saint-Louis' },
  { id: '4', nom: 'Ziguinchor' },
];

// The size of each received PNG, kept on the request record for the tests.
function notePictures(req, record) {
  record.pictures = (req.files || []).map((file) => {
    const b = file.buffer;
    const png = b && b.length >= 24 && b.readUInt32BE(0) === 0x89504e47;
    return { field: file.fieldname, png, width: png ? b.readUInt32BE(16) : 0, height: png ? b.readUInt32BE(20) : 0 };
  });
}

module.exports = (api) => {
  api.on('remoteLogin', (req, res, ctx) => {
    const f = ctx.fields;
    reply(res, ctx.state.data.remoteLogin, {
      success: true,
      shopid: String(f.shopid || ''),
      data: {
        token: String(f.token || ''), id: '5', uid: 'u-5', nom: 'Awa Diop', role: '4',
        telephone: '771234567', avatar: 'default.png',
      },
    });
  });

  api.on('createShop', (req, res, ctx) => {
    const f = ctx.fields;
    notePictures(req, ctx.record);
    const logoFile = (ctx.record.files || []).find((file) => file.field === 'logo');
    const d = ctx.state.data;
    // A service that keeps shops gives each new one an id and a record of
    // its own, so that its settings start empty rather than another shop's.
    let shopid = '4521';
    while (d.shopRecords && d.shopRecords[shopid]) shopid = String(Number(shopid) + 1);
    const shop = {
      nom: String(f.nom || ''), telephone: String(f.telephone || ''), adresse: String(f.adresse || ''),
      logo: logoFile ? `logo_${shopid}.png` : 'default.png', proprio: 'u-5', creation: '2026-12-15 10:00:00',
    };
    if (d.shopRecords && !d.createShop) {
      d.shopRecords[shopid] = { id: shopid, ...shop, typebise: String(f.typebise || ''), tva: '0', settings: '{}' };
      // The maker's list of shops ("configs") names it from now on.
      const tel = (d.tokens || {})[String(f.token || '')];
      const account = tel && (d.accounts || {})[tel];
      if (account) (account.shops = account.shops || []).push(shopid);
    }
    reply(res, d.createShop, { shopid, shop, update: { upid: '990001', dateup: '2026-12-15 10:00:00' } });
  });

  api.on('catalogue', (req, res, ctx) => {
    reply(res, ctx.state.data.catalogue, ctx.state.data.categories || defaultCategories);
  });

  api.on('ville', (req, res, ctx) => {
    reply(res, ctx.state.data.ville, ctx.state.data.villes || defaultVilles);
  });

  api.on('updateUser', (req, res, ctx) => {
    notePictures(req, ctx.record);
    if (ctx.state.data.updateUser) return reply(res, ctx.state.data.updateUser, {});
    const picture = (ctx.record.files || []).find((file) => file.field === 'file');
    res.status(200).type('text/plain').send(picture ? `"avatar_${picture.size}.png"` : '"default.png"');
  });

  api.on('createPass', (req, res, ctx) => {
    reply(res, ctx.state.data.createPass, { status: 'success' });
  });
};
