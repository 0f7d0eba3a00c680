// Products: "products&create=yes" creates one product.
//
// Answer modes, seeded as state.data.products_answer:
//   "ok" (default)  {status: 1, upid: "srv-<upid of the change>"}
//   "no_upid"       {status: 1} without upid
//   "500"           status 500
//   "html"          an HTML error page with status 200
//   "slow"          answers after 1.5 s
'use strict';

function productsChangeUpid(fields) {
  const data = Array.isArray(fields.data) ? fields.data : [];
  return data.length > 0 && data[0] && data[0].upid !== undefined ? String(data[0].upid) : String(fields.pid || '');
}

module.exports = (api) => {
  api.on('products', (req, res, ctx) => {
    const mode = ctx.state.data.products_answer || 'ok';
    const send = () => {
      if (mode === '500') return res.status(500).json({ status: 0, message: 'erreur serveur' });
      if (mode === 'html') return res.status(200).type('text/html').send('<html><body>Erreur</body></html>');
      if (mode === 'no_upid') return res.json({ status: 1 });
      return res.json({ status: 1, upid: `srv-${productsChangeUpid(ctx.fields)}` });
    };
    if (mode === 'slow') setTimeout(send, 1500);
    else send();
  });
};
