// The administration console's notifications ("?v1&e=notes", urlencoded).
// Every action is recorded with its fields in order (state.requests).
//
// Rows live in state.data.notes.items (seeded or created here); answers are
// shaped by state.data.notes:
//   get:     'list' | 'data' (default) | 'notifications' | 'events' | 'notes'
//            | 'items' (list under that key) | 'number' | 'html' | 'empty'
//            | 'error' (500) | 'hang', or a reply shape
//   save:    create/update answer: 'noteId' (default) | 'dispatched' | 'empty'
//            | 'html' | 'list' | 'error' | 'hang', or a reply shape;
//            rows of the console's agenda and notes: 'autoId' ({success,id}
//            with a new id per create) | 'successOnly' (stored under a new
//            id, answered {"success":true} alone) | 'nestedId' ({success,
//            data:{event:{id}}}) | 'refused' ({success:false,error})
//   delete:  reply shape; by default the row of that id and type is removed
//   send, push: reply shapes (default {"success":true})
//   process: 'ok' (default: due scheduled notes become sent) | 'fail' | 'hang'
'use strict';

const reply = require('../reply');

const SAVE_MODES = {
  noteId: { body: { success: true, data: { note_id: 12 } }, id: '12' },
  dispatched: { body: { success: true, id: 5, dispatch: { success: true, sent: 3 } }, id: '5' },
  empty: { raw: '', id: '' },
  html: { raw: '<html><body>Erreur</body></html>' },
  list: { body: [] },
  error: { status: 500, body: { success: false } },
  hang: { hang: true },
  autoId: { auto: true, answerId: true },
  successOnly: { auto: true, body: { success: true } },
  nestedId: { auto: true, nested: true },
  refused: { body: { success: false, error: 'refusé' } },
};

const GET_MODES = {
  number: { body: 42 },
  html: { raw: '<html><body>Erreur</body></html>' },
  empty: { raw: '' },
  error: { status: 500, body: { success: false } },
  hang: { hang: true },
};

const ROW_FIELDS = ['type', 'title', 'content', 'message', 'note', 'date', 'scheduledAt', 'eventDate', 'color',
  'targetMode', 'shopIds', 'shopId', 'shopid', 'businessTypes', 'status', 'sendNow', 'event', 'author', 'time', 'description'];

function rowOf(fields, id) {
  const row = { id };
  for (const name of ROW_FIELDS) if (fields[name] !== undefined) row[name] = String(fields[name]);
  return row;
}

module.exports = (api) => {
  api.on('notes', (req, res, ctx) => {
    const notes = ctx.state.data.notes || (ctx.state.data.notes = {});
    const items = notes.items || (notes.items = []);
    const f = ctx.fields;
    const action = String(f.action || '');
    const type = String(f.type || '');

    if (action === 'get') {
      if (typeof notes.get === 'object') return reply(res, notes.get, []);
      const list = items.filter((i) => (i.type || 'note') === type);
      if (notes.get === 'list') return res.json(list);
      if (notes.get === 'notifications') return res.json({ notifications: list });
      if (['events', 'notes', 'items'].includes(notes.get)) return res.json({ [notes.get]: list });
      if (GET_MODES[notes.get]) return reply(res, GET_MODES[notes.get], []);
      return res.json({ data: list });
    }

    if (action === 'create' || action === 'update') {
      const mode = typeof notes.save === 'object' ? { ...notes.save } : { ...SAVE_MODES[notes.save || 'noteId'] };
      if (mode.auto && action === 'create') notes.nextId = (notes.nextId || 100) + 1;
      const fresh = mode.auto ? String(notes.nextId || 100) : mode.id;
      const id = action === 'update' ? String(f.id || '') : fresh;
      if (mode.answerId) mode.body = { success: true, id: Number(id) || id };
      if (mode.nested) mode.body = { success: true, data: { event: { id: Number(id) || id } } };
      const stores = typeof notes.save !== 'object' &&
        (['noteId', 'dispatched', 'empty'].includes(notes.save || 'noteId') || Boolean(mode.auto));
      if (stores && id) {
        const at = items.findIndex((i) => String(i.id) === id);
        const row = rowOf(f, id);
        if (at >= 0) items[at] = { ...items[at], ...row };
        else items.push(row);
      }
      delete mode.id;
      delete mode.auto;
      delete mode.answerId;
      delete mode.nested;
      return reply(res, mode, { success: true });
    }

    if (action === 'delete') {
      if (notes.delete) return reply(res, notes.delete, { success: true });
      const at = items.findIndex((i) => String(i.id) === String(f.id) && (i.type || 'note') === type);
      if (at < 0) return res.json({ success: false, message: 'Introuvable' });
      items.splice(at, 1);
      return res.json({ success: true });
    }

    if (action === 'send' || action === 'push') return reply(res, notes[action], { success: true });

    if (action === 'process_scheduled') {
      if (notes.process === 'hang') return undefined;
      if (notes.process === 'fail') return res.status(500).json({ success: false, message: 'échec' });
      const now = Date.now();
      let sent = 0;
      for (const item of items) {
        const at = Date.parse(item.scheduledAt || item.date || '');
        if ((item.type || 'note') === 'note' && item.status === 'scheduled' && at <= now) {
          item.status = 'sent';
          sent += 1;
        }
      }
      return res.json({ success: true, processed: sent });
    }

    return res.status(400).json({ success: false, message: `action inconnue: ${action}` });
  });
};
