// Restaurant tables ("?v1&e=tabales", with &create=yes or &update=yes) and
// table tabs ("?v1&e=ventabs&create=yes").
//
// GET tabales answers the rows seeded in state.data.tabaleRows in the shape
// named by state.data.tabalesShape: "list" (default, the rows themselves),
// "data", "tabales" or "items" (an object holding them under that key),
// "html" (a web page) or "empty" (an empty body). Every answer can also be
// shaped by seeding state.data.tabales, state.data.tabalesCreate,
// state.data.tabalesUpdate or state.data.ventabsCreate (status 500, hang,
// raw body; see ../reply.js). Created and updated tables are kept in
// state.data.tabaleRows, created tabs in state.data.ventabRows.
'use strict';

const reply = require('../reply');

function changeUpid(fields) {
  const data = Array.isArray(fields.data) ? fields.data : [];
  return data.length > 0 && data[0] && data[0].upid !== undefined ? String(data[0].upid) : '';
}

function tableRow(fields) {
  const row = { tabid: String(fields.tabid || ''), nbc: String(fields.nbc || ''), numero: String(fields.numero || '') };
  if (fields.pointDeVenteId !== undefined) row.pointDeVenteId = String(fields.pointDeVenteId);
  return row;
}

module.exports = (api) => {
  api.on('tabales', (req, res, ctx) => {
    const data = ctx.state.data;
    if (req.query.create === 'yes') {
      const shape = data.tabalesCreate || {};
      if (!shape.status || shape.status === 200) {
        data.tabaleRows = data.tabaleRows || [];
        data.tabaleRows.push(tableRow(ctx.fields));
      }
      reply(res, shape, { status: 1, upid: `srv-${changeUpid(ctx.fields)}` });
      return;
    }
    if (req.query.update === 'yes') {
      const shape = data.tabalesUpdate || {};
      if (!shape.status || shape.status === 200) {
        data.tabaleRows = (data.tabaleRows || []).filter((r) => String(r.tabid) !== String(ctx.fields.tabid));
        data.tabaleRows.push(tableRow(ctx.fields));
      }
      reply(res, shape, { status: 1, upid: `srv-${changeUpid(ctx.fields)}` });
      return;
    }
    const rows = data.tabaleRows || [];
    const kind = data.tabalesShape || 'list';
    if (kind === 'html') {
      reply(res, Object.assign({ raw: '<html><body>Maintenance</body></html>' }, data.tabales || {}), null);
      return;
    }
    if (kind === 'empty') {
      reply(res, Object.assign({ raw: '' }, data.tabales || {}), null);
      return;
    }
    const body = kind === 'list' ? rows : { [kind]: rows };
    reply(res, data.tabales, body);
  });

  api.on('ventabs', (req, res, ctx) => {
    const data = ctx.state.data;
    const shape = data.ventabsCreate || {};
    if (!shape.status || shape.status === 200) {
      data.ventabRows = data.ventabRows || [];
      data.ventabRows.push({ vtid: String(ctx.fields.vtid || ''), tabid: String(ctx.fields.tabid || '') });
    }
    reply(res, shape, { status: 1, upid: `srv-${changeUpid(ctx.fields)}` });
  });
};
