// Shared answer shaping for the endpoint files.
//
// Tests shape each answer by seeding state.data[<endpoint>]:
//   { status: 500 }            HTTP status (default 200)
//   { body: {...} }            JSON answer in place of the default
//   { raw: "<html>" }          body sent as written (HTML, empty, too deep...)
//   { delayMs: 800 }           answer only after this long (in-flight tests)
//   { hang: true }             never answer
'use strict';

module.exports = function reply(res, shape, fallback) {
  const s = shape || {};
  const send = () => {
    res.status(s.status || 200);
    if (typeof s.raw === 'string') res.type('text/html').send(s.raw);
    else res.json(s.body !== undefined ? s.body : fallback);
  };
  if (s.hang) return;
  if (s.delayMs) setTimeout(send, Number(s.delayMs));
  else send();
};
