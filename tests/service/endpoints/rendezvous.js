// The appointment book: the service sale's appointment closing
// ("?v1&e=updateRendezVous"), the pull of appointments and booking settings
// and the booking-settings save ("?v2&e=rendezvous", action syncRendezVous or
// create), the appointment create-or-update ("?v2&e=createRendezVous") and
// the delete ("?v1&e=deleteRendezVous").
// Answers are shaped by seeding state.data.<name> (../reply.js):
//   updateRendezVous, rendezvousSync, rendezvousSave, createRendezVous,
//   deleteRendezVous. The default pull answers state.data.rendezvousList and
//   state.data.rendezvousSettings; a save keeps its document as
//   state.data.bookingSettings. Every request is recorded by the server.
'use strict';

const reply = require('../reply');

module.exports = (api) => {
  api.on('updateRendezVous', (req, res, ctx) => {
    reply(res, ctx.state.data.updateRendezVous, {
      status: 1, message: 'Rendez-vous mis à jour', rdvId: String(ctx.fields.rdvId || ''),
      statut: String(ctx.fields.statut || ''),
    });
  });

  api.on('rendezvous', (req, res, ctx) => {
    const data = ctx.state.data;
    if (ctx.fields.action === 'create') {
      data.bookingSettings = ctx.fields.rdv;
      reply(res, data.rendezvousSave, { success: true, message: 'Paramètres enregistrés' });
      return;
    }
    reply(res, data.rendezvousSync, {
      rendezvous: data.rendezvousList || [],
      settings: data.rendezvousSettings || {},
    });
  });

  api.on('createRendezVous', (req, res, ctx) => {
    reply(res, ctx.state.data.createRendezVous, { upid: '9' });
  });

  api.on('deleteRendezVous', (req, res, ctx) => {
    reply(res, ctx.state.data.deleteRendezVous, { status: 1, message: 'Rendez-vous supprimé' });
  });
};
