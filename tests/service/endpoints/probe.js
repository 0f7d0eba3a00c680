// "offlineProbe": a neutral endpoint for the tests of the offline-first
// write path; answers {status: 1, upid: "srv-1"} unless seeded otherwise.
'use strict';

const reply = require('../reply');

module.exports = (api) => {
  api.on('offlineProbe', (req, res, ctx) => {
    reply(res, ctx.state.data.offlineProbe, { status: 1, upid: 'srv-1' });
  });
};
