// Customer settlements ("?v1&e=reglement", multipart). Each request is
// recorded with its fields in the order they came (record.fieldOrder) and
// its "data" decoded. The answer is shaped by state.data.reglement:
//   'upid' (default): {"upid": "srv-<n>"}     'error': status 500
//   'html': an HTML page     'notjson': a body that is not JSON
//   'empty': an empty body   'numeric': {"upid": 42}   'hang': no answer
// or a reply shape ({ status, body, raw, delayMs, hang }).
'use strict';

const reply = require('../reply');

let counter = 0;

const MODES = {
  error: { status: 500, body: { status: 'error' } },
  html: { raw: '<html><body>Erreur serveur</body></html>' },
  notjson: { raw: 'upid=srv-1' },
  empty: { raw: '' },
  numeric: { body: { upid: 42 } },
  hang: { hang: true },
};

module.exports = (api) => {
  api.on('reglement', (req, res, ctx) => {
    ctx.record.fieldOrder = Object.keys(req.body || {});
    const mode = ctx.state.data.reglement;
    if (typeof mode === 'object' && mode) return reply(res, mode, {});
    if (mode && MODES[mode]) return reply(res, MODES[mode], {});
    counter += 1;
    return res.json({ upid: `srv-${counter}` });
  });
};
