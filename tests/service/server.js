// Stand-in for the service's back end, for tests only. Listens on 127.0.0.1,
// keeps everything in memory (and, with --data-dir, in a folder), and records
// every request it receives so that tests can read back what the application
// sent.
//
//   node server.js --port 0      prints {"port": N} on one line once listening
//   node server.js --port 0 --data-dir <folder>
//                                keeps its data in <folder> across restarts
//                                (see kept_state.js) and makes the changes sent
//                                directly pullable (see kept_changes.js); its
//                                first line also says "restored": true when it
//                                started from data kept there
//   state.data.publishDirectChanges: true makes the changes sent directly
//                                pullable without a data folder (tests of
//                                several devices)
//
// The API is one entry point addressed with "?v1&e=<endpoint>" (also v2, v3).
// Each file of endpoints/ registers the endpoints of one area:
//   module.exports = (api) => { api.on('createVente', (req, res, ctx) => ...) }
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const express = require('express');
const multer = require('multer');
const { Server } = require('socket.io');
const keptState = require('./kept_state');
const keptChanges = require('./kept_changes');

function argument(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const state = {
  data: {}, requests: [], socketEvents: [], socketConnections: [], socketDisconnects: [], socketAcks: [],
};

function resetState() {
  state.data = {};
  state.requests = [];
  state.socketEvents = [];
  state.socketConnections = [];
  state.socketDisconnects = [];
  state.socketAcks = [];
  state.refuseSockets = false;
  state.flood = null;
}

const dataDir = argument('--data-dir', '');
const kept = dataDir ? keptState.open(dataDir) : null;
let restored = false;
if (kept) {
  const data = kept.load();
  // A folder whose data was emptied (/__test/reset) is started like a new one.
  if (data && Object.keys(data).length > 0) {
    state.data = data;
    restored = true;
  }
}

const handlers = new Map();
const api = {
  on(endpoint, handler) { handlers.set(endpoint, handler); },
  state,
};

const app = express();
if (kept) {
  app.use((req, res, next) => {
    kept.saveBeforeAnswer(res, () => state.data);
    next();
  });
}
// Endpoint files that serve plain GET routes (pictures) register them here.
api.app = app;
const upload = multer({ storage: multer.memoryStorage(), limits: { fileSize: 20 * 1024 * 1024 } });

// Test-only routes.
app.get('/__test/health', (req, res) => res.json({ status: 'ok' }));
app.get('/__test/requests', (req, res) => res.json(state.requests));
app.get('/__test/socket', (req, res) =>
  res.json({
    connections: state.socketConnections,
    events: state.socketEvents,
    disconnects: state.socketDisconnects,
    acks: state.socketAcks,
    flood: state.flood || null,
  }));
app.post('/__test/seed', express.json({ limit: '50mb' }), (req, res) => {
  Object.assign(state.data, req.body || {});
  res.json({ status: 'ok' });
});
app.post('/__test/reset', (req, res) => { resetState(); res.json({ status: 'ok' }); });
// { event, data, to, ack }: with ack, the answers of the clients (or the
// time-out) are recorded under /__test/socket "acks".
app.post('/__test/socket/emit', express.json({ limit: '10mb' }), (req, res) => {
  const { event, data, to, ack } = req.body || {};
  const target = to ? io.to(to) : io;
  if (ack) {
    target.timeout(Number(ack) > 1 ? Number(ack) : 5000).emit(event, data, (err, responses) => {
      state.socketAcks.push({ event, error: err ? String(err.message || err) : null, responses, at: Date.now() });
    });
  } else {
    target.emit(event, data);
  }
  res.json({ status: 'ok' });
});
// { event, data, count, perSecond }: `count` events sent at `perSecond`
// (in ticks of 10 ms), each with the text "{{n}}" in `data` replaced by its
// number from 1; the answer comes at once, /__test/socket "flood" tells
// how many were sent and when the last one went.
app.post('/__test/socket/flood', express.json({ limit: '10mb' }), (req, res) => {
  const { event, data, count, perSecond } = req.body || {};
  const template = JSON.stringify(data === undefined ? null : data);
  const total = Math.max(0, Number(count) || 0);
  const perTick = Math.max(1, Math.round((Number(perSecond) || 1000) / 100));
  state.flood = { sent: 0, total, startedAt: Date.now(), endedAt: null };
  const flood = state.flood;
  const tick = () => {
    for (let i = 0; i < perTick && flood.sent < total; ++i) {
      flood.sent += 1;
      io.emit(event, JSON.parse(template.split('{{n}}').join(String(flood.sent))));
    }
    if (flood.sent < total) setTimeout(tick, 10);
    else flood.endedAt = Date.now();
  };
  tick();
  res.json({ status: 'ok' });
});
// { frames: [text or {base64}...], to }: Engine.IO message packets written as they are,
// to test how a client copes with packets it cannot read.
app.post('/__test/socket/raw', express.json({ limit: '50mb' }), (req, res) => {
  const { frames, to } = req.body || {};
  for (const [id, socket] of io.of('/').sockets) {
    if (to && id !== to) continue;
    for (const frame of frames || []) {
      // { base64 } stands for a binary frame.
      socket.conn.write(typeof frame === 'string' ? frame : Buffer.from(frame.base64 || '', 'base64'));
    }
  }
  res.json({ status: 'ok' });
});
// { refuse: true }: every new socket connection is turned away until
// { refuse: false } (drives the client's failure guard).
app.post('/__test/socket/refuse', express.json(), (req, res) => {
  state.refuseSockets = Boolean((req.body || {}).refuse);
  res.json({ status: 'ok' });
});
// Cuts every connection's transport without a Socket.IO goodbye, as a
// network outage does: the clients try to reconnect.
app.post('/__test/socket/drop', (req, res) => {
  for (const [, socket] of io.of('/').sockets) {
    const ws = socket.conn.transport && socket.conn.transport.socket;
    if (ws && typeof ws.terminate === 'function') ws.terminate();
    else socket.conn.close();
  }
  res.json({ status: 'ok' });
});
app.post('/__test/socket/disconnect', (req, res) => {
  io.disconnectSockets(true);
  res.json({ status: 'ok' });
});

app.get('/health', (req, res) => res.json({ status: 'ok' }));

function endpointOf(query) {
  if (typeof query.e === 'string') return query.e;
  return '';
}

function parsedFields(body) {
  const fields = {};
  for (const [name, value] of Object.entries(body || {})) {
    if (typeof value === 'string' && (name === 'data' || value.startsWith('{') || value.startsWith('['))) {
      try { fields[name] = JSON.parse(value); continue; } catch (e) { /* kept as text */ }
    }
    fields[name] = value;
  }
  return fields;
}

// The API entry point: multipart, urlencoded or JSON bodies.
app.all('/', upload.any(), express.urlencoded({ extended: false }), express.json({ limit: '50mb' }),
  (req, res) => {
    const endpoint = endpointOf(req.query);
    const version = ['v1', 'v2', 'v3'].find((v) => v in req.query) || '';
    const record = {
      method: req.method,
      version,
      endpoint,
      query: req.query,
      fields: parsedFields(req.body),
      files: (req.files || []).map((f) => ({ field: f.fieldname, name: f.originalname, size: f.size, type: f.mimetype })),
      at: Date.now(),
    };
    state.requests.push(record);
    const handler = handlers.get(endpoint);
    if (!handler) {
      res.status(404).json({ status: 'error', message: `endpoint inconnu: ${endpoint}` });
      return;
    }
    const ctx = { record, state, fields: record.fields, io };
    // state.data.publishDirectChanges: the same without a data folder.
    if (kept || state.data.publishDirectChanges) keptChanges.beforeEndpoint(endpoint, res, ctx);
    try {
      handler(req, res, ctx);
    } catch (e) {
      res.status(500).json({ status: 'error', message: String(e && e.message || e) });
    }
  });

const server = http.createServer(app);
const io = new Server(server, {
  cors: { origin: false },
  pingInterval: Number(argument('--ping-interval', 25000)),
  pingTimeout: Number(argument('--ping-timeout', 20000)),
});
api.io = io;

// A connection whose query has refuse=1 is turned away with an error.
io.use((socket, next) => {
  if (socket.handshake.query.refuse === '1' || state.refuseSockets) next(new Error('connexion refusée'));
  else next();
});

const SHOP_EVENTS = new Set(['caisse_sync', 'tables_sync', 'settings_sync', 'commande_cuisine', 'vente_labo_status']);

io.on('connection', (socket) => {
  const shop = typeof socket.handshake.query.shopid === 'string' ? socket.handshake.query.shopid : '';
  if (shop) socket.join(`shop:${shop}`);
  state.socketConnections.push({
    id: socket.id, query: socket.handshake.query, transport: socket.conn.transport.name, at: Date.now(),
  });
  socket.on('disconnect', (reason) => {
    state.socketDisconnects.push({ id: socket.id, reason, at: Date.now() });
  });
  socket.onAny((event, ...args) => {
    const data = args.filter((a) => typeof a !== 'function');
    state.socketEvents.push({ id: socket.id, event, args: data, at: Date.now() });
    const ack = args.length > 0 && typeof args[args.length - 1] === 'function' ? args[args.length - 1] : null;
    if (ack) ack({ status: 'ok', event });
    // "echo" comes back to its sender as "echo" with the same arguments.
    if (event === 'echo') socket.emit('echo', ...data);
    // The shop's events reach every device of the sender's shop, the
    // sender included (its own echo).
    if (SHOP_EVENTS.has(event) && shop) io.to(`shop:${shop}`).emit(event, ...data);
  });
});

for (const file of fs.readdirSync(path.join(__dirname, 'endpoints')).sort()) {
  if (file.endsWith('.js')) require(path.join(__dirname, 'endpoints', file))(api);
}

const port = Number(argument('--port', 0));
server.listen(port, '127.0.0.1', () => {
  const line = kept ? { port: server.address().port, restored } : { port: server.address().port };
  process.stdout.write(JSON.stringify(line) + '\n');
});

function shutdown() {
  io.close();
  server.close(() => process.exit(0));
  setTimeout(() => process.exit(0), 1000).unref();
}
process.on('SIGTERM', shutdown);
process.on('SIGINT', shutdown);
