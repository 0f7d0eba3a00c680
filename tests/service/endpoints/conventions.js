// Expense categories ("?v1&e=depenseCategories&create=yes") and conventions
// ("?v1&e=convention": a new convention or a member added to one).
//
// depenseCategories answers {"success": true, "id": <id>}; convention
// answers {"status": 1, "upid": "sc<n>"}. Both are shaped by seeding
// state.data.depenseCategories / state.data.convention (../reply.js):
// { status: 500 }, { raw: "<html>" }, { raw: "" }, { body: {...} },
// { hang: true }. Settlements ("reglement") live in credit.js and the
// expense itself goes through createVente (sales.js), whose file part
// "justificatif" is recorded with every request.
'use strict';

const reply = require('../reply');

let counter = 0;

module.exports = (api) => {
  api.on('depenseCategories', (req, res, ctx) => {
    reply(res, ctx.state.data.depenseCategories, { success: true, id: String(ctx.fields.id || '') });
  });

  api.on('convention', (req, res, ctx) => {
    ctx.record.fieldOrder = Object.keys(req.body || {});
    counter += 1;
    reply(res, ctx.state.data.convention, { status: 1, upid: `sc${counter}` });
  });
};
