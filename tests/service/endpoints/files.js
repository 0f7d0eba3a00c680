// Label orders ("createCode") and the picture files the screens download:
// /public/uploads/products/<name>, /public/uploads/shops/<name>,
// /uploads/shops/<name> and /images/<name>.
//
// createCode answers are shaped by state.data.createCode (see ../reply.js).
// Picture answers are shaped by state.data.images[<path>] (or ["*"] for
// every path): 404 or 500 (that status), "text" (200 with a body that is
// not a picture), "never" (no answer), "slow:<ms>" (the PNG after that many
// milliseconds). Otherwise a small generated PNG.
// Every picture request is recorded with endpoint "image", its path, query
// and Accept header.
'use strict';

const zlib = require('zlib');
const reply = require('../reply');

const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(buffer) {
  let c = 0xffffffff;
  for (const byte of buffer) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// A 32 x 32 picture: a colour taken from the name, with a white diagonal.
function png(name) {
  let hash = 0;
  for (const ch of name) hash = (hash * 31 + ch.charCodeAt(0)) >>> 0;
  const rgb = [64 + (hash & 0x7f), 64 + ((hash >> 8) & 0x7f), 64 + ((hash >> 16) & 0x7f)];
  const size = 32;
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(1 + size * 3);
    for (let x = 0; x < size; x++) {
      const white = Math.abs(x - y) < 2;
      row[1 + x * 3] = white ? 255 : rgb[0];
      row[2 + x * 3] = white ? 255 : rgb[1];
      row[3 + x * 3] = white ? 255 : rgb[2];
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

module.exports = (api) => {
  api.on('createCode', (req, res, ctx) => {
    reply(res, ctx.state.data.createCode, { status: 1, message: 'Commande enregistrée' });
  });

  if (!api.app) return;
  const folders = ['/public/uploads/products/', '/public/uploads/shops/', '/uploads/shops/', '/images/'];
  for (const folder of folders) {
    api.app.get(`${folder}:name`, (req, res) => {
      const path = folder + req.params.name;
      api.state.requests.push({
        method: 'GET', endpoint: 'image', path, query: req.query, accept: req.get('accept') || '', at: Date.now(),
      });
      const shapes = api.state.data.images || {};
      const shape = shapes[path] !== undefined ? shapes[path] : shapes['*'];
      if (shape === 'never') return;
      if (shape === 404 || shape === 500) {
        res.status(shape).type('text/html').send(`<html><body>${shape}</body></html>`);
        return;
      }
      if (typeof shape === 'string' && shape.startsWith('slow:')) {
        setTimeout(() => res.status(200).type('image/png').send(png(req.params.name)), Number(shape.slice(5)) || 0);
        return;
      }
      if (shape === 'text') {
        res.status(200).type('image/png').send('ceci n\'est pas une image');
        return;
      }
      res.status(200).type('image/png').send(png(req.params.name));
    });
  }
};
