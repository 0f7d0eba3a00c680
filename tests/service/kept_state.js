// Keeps the service's data (state.data) in one file of a folder, so that a
// service started again on the same folder finds what it was sent.
//
// The file is replaced whole after each request that changed the data: the
// new text goes to a temporary file beside it, which is flushed to disk and
// then renamed over the old one, so that a stop at any instant leaves either
// the old or the new file. A file that cannot be read as a JSON object is
// moved aside (its name gets ".damaged-<time>") and the service starts from
// nothing; the reason is written on stderr. The folder and the file are the
// user's own (the data holds the sign-in tokens the service gave out).
'use strict';

const fs = require('fs');
const path = require('path');

const FILE_NAME = 'state.json';

function open(dir) {
  const folder = path.resolve(dir);
  const file = path.join(folder, FILE_NAME);
  let lastText = null;

  // The kept data, or null when there is none (no file, or a damaged one set aside).
  function load() {
    fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
    let text;
    try {
      text = fs.readFileSync(file, 'utf8');
    } catch (e) {
      if (e.code === 'ENOENT') return null;
      throw e;
    }
    let data;
    let problem = '';
    try {
      data = JSON.parse(text);
      if (!data || typeof data !== 'object' || Array.isArray(data)) problem = 'not a JSON object';
    } catch (e) {
      problem = e.message;
    }
    if (!problem) {
      lastText = text;
      return data;
    }
    const aside = `${file}.damaged-${new Date().toISOString().replace(/[:.]/g, '-')}`;
    fs.renameSync(file, aside);
    process.stderr.write(`Saved state ${file} could not be read (${problem}): moved to ${aside}; starting from the seed.\n`);
    return null;
  }

  // Writes the data when it differs from what the file holds. A failure is
  // said on stderr and tried again after the next request.
  function save(data) {
    const text = JSON.stringify(data);
    if (text === lastText) return true;
    const temporary = `${file}.tmp-${process.pid}`;
    try {
      fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
      const fd = fs.openSync(temporary, 'w', 0o600);
      try {
        fs.writeSync(fd, text);
        fs.fsyncSync(fd);
      } finally {
        fs.closeSync(fd);
      }
      fs.renameSync(temporary, file);
      const dirFd = fs.openSync(folder, 'r');
      try { fs.fsyncSync(dirFd); } catch (e) { /* not every file system syncs a folder */ } finally { fs.closeSync(dirFd); }
      lastText = text;
      return true;
    } catch (e) {
      try { fs.unlinkSync(temporary); } catch (ignored) { /* already gone */ }
      process.stderr.write(`Saved state ${file} could not be written: ${e.message}\n`);
      return false;
    }
  }

  // Saves the data just before the answer to this request leaves, so that
  // what the answer confirms is on disk first.
  function saveBeforeAnswer(res, current) {
    const end = res.end;
    res.end = function endAfterSaving(...args) {
      res.end = end;
      save(current());
      return end.apply(this, args);
    };
  }

  return { file, load, save, saveBeforeAnswer };
}

module.exports = { open, FILE_NAME };
