// Menu categories and sub-categories of a business type.
//
//   GET  ?v3&e=categories&typebise=T                     the category lists
//   GET  ?v3&e=sousCategories&typebise=T&categorie_id=C  the sub-categories
//   POST ?v3&e=categories&createCategory=yes             {etat: "success"}
//   POST ?v3&e=sousCategories&createSousCategory=yes     {etat: "success"}
//
// Shapes, seeded through ../reply.js:
//   state.data.categories, state.data.sousCategories        the GET answers
//     (default: the lists in state.data.menuCategories / menuSousCategories)
//   state.data.createCategory, state.data.createSousCategory the POST answers
//     (e.g. {body: {etat: "error", message: "Existe déjà"}}, {status: 500},
//      {raw: "<html>"}, {hang: true})
// Created entries are added to the lists, so a reload shows them.
'use strict';

const reply = require('../reply');

function menuLists(state) {
  state.data.menuCategories = state.data.menuCategories || [
    { id: '1', nom: 'Entrées' }, { id: '2', nom: 'Plats' }, { id: '3', nom: 'Desserts' },
  ];
  state.data.menuSousCategories = state.data.menuSousCategories || [];
  return state.data;
}

module.exports = (api) => {
  api.on('categories', (req, res, ctx) => {
    const data = menuLists(ctx.state);
    if ('createCategory' in req.query) {
      const shape = ctx.state.data.createCategory;
      const accepted = !shape || (shape.body === undefined && shape.raw === undefined && !shape.status);
      if (accepted && ctx.fields.nom) data.menuCategories.push({ id: String(data.menuCategories.length + 100), nom: ctx.fields.nom });
      return reply(res, shape, { etat: 'success' });
    }
    reply(res, ctx.state.data.categories, { categories: data.menuCategories });
  });

  api.on('sousCategories', (req, res, ctx) => {
    const data = menuLists(ctx.state);
    if ('createSousCategory' in req.query) {
      const shape = ctx.state.data.createSousCategory;
      const accepted = !shape || (shape.body === undefined && shape.raw === undefined && !shape.status);
      if (accepted && ctx.fields.nom) {
        data.menuSousCategories.push({
          id: String(Date.now()), nom: ctx.fields.nom, categorie_id: String(ctx.fields.categorie_id || ''),
        });
      }
      return reply(res, shape, { etat: 'success' });
    }
    const parent = String(req.query.categorie_id || '');
    const items = data.menuSousCategories.filter((s) => !parent || String(s.categorie_id) === parent);
    reply(res, ctx.state.data.sousCategories, { souscategories: items });
  });
};
