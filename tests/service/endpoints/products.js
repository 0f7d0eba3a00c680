// Products: create, update and delete ("products&create=yes", ...), and
// the per-location stock written by the import ("productLocationStock").
//
// The answer is chosen by seeding state.data.products_answer (products) or
// state.data.location_stock_answer (location stock):
//   "ok"       200 {status: 1, upid: "srv-<change upid>"} (the default)
//   "no_upid"  200 {status: 1}
//   "500"      500 {status: "error"}
//   "html"     200 with an HTML page in place of JSON
//   "slow"     200 whose body ends only after state.data.products_slow_ms
//              (default 11000) once the headers have gone
// The fields and file parts are recorded like every request (/__test/requests).
'use strict';

function productChangeUpid(fields) {
  const data = Array.isArray(fields.data) ? fields.data : [];
  return data.length > 0 && data[0] && data[0].upid !== undefined ? String(data[0].upid) : '';
}

function productAnswer(res, mode, fields, slowMs) {
  const upid = productChangeUpid(fields);
  switch (mode) {
    case 'no_upid':
      res.status(200).json({ status: 1 });
      return;
    case '500':
      res.status(500).json({ status: 'error', message: 'erreur serveur' });
      return;
    case 'html':
      res.status(200).type('text/html').send('<html><body><b>Fatal error</b></body></html>');
      return;
    case 'slow': {
      res.status(200).type('application/json');
      res.flushHeaders();
      res.write('{"status":1,');
      const timer = setTimeout(() => res.end(`"upid":"srv-${upid}"}`), Number(slowMs || 11000));
      res.on('close', () => clearTimeout(timer));
      return;
    }
    default:
      res.status(200).json({ status: 1, upid: `srv-${upid}` });
  }
}

module.exports = (api) => {
  api.on('products', (req, res, ctx) => {
    productAnswer(res, ctx.state.data.products_answer, ctx.fields, ctx.state.data.products_slow_ms);
  });

  api.on('productLocationStock', (req, res, ctx) => {
    productAnswer(res, ctx.state.data.location_stock_answer, ctx.fields, ctx.state.data.products_slow_ms);
  });
};
