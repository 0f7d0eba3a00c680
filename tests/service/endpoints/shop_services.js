// The pending-change flush ("updates"), the user's shop list ("configs") and
// the sandbox wipe ("sandboxReset").
//
// Tests shape each answer by seeding state.data[<endpoint>]:
//   { status: 500 }            HTTP status (default 200)
//   { body: {...} }            JSON answer in place of the default
//   { raw: "<html>" }          body sent as written (HTML, empty, too deep...)
//   { delayMs: 800 }           answer only after this long (in-flight tests)
//   { hang: true }             never answer
'use strict';

function reply(res, shape, fallback) {
  const s = shape || {};
  const send = () => {
    res.status(s.status || 200);
    if (typeof s.raw === 'string') res.type('text/html').send(s.raw);
    else res.json(s.body !== undefined ? s.body : fallback);
  };
  if (s.hang) return;
  if (s.delayMs) setTimeout(send, Number(s.delayMs));
  else send();
}

module.exports = (api) => {
  api.on('updates', (req, res, ctx) => {
    reply(res, ctx.state.data.updates, { status: 1, message: 'Mises à jour enregistrées' });
  });

  api.on('configs', (req, res, ctx) => {
    reply(res, ctx.state.data.configs, ctx.state.data.shops || []);
  });

  api.on('sandboxReset', (req, res, ctx) => {
    reply(res, ctx.state.data.sandboxReset, {
      status: 1, message: 'Données de test supprimées', deleted: { ventes: 3, produits: '2' },
    });
  });
};
