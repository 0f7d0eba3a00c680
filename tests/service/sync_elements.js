// The sync elements the pull ("indates", see endpoints/sync.js) serves:
// state.data.syncElements, numbered from state.data.syncNextId.
'use strict';

// Appends one element carrying `change` ({ table, action, data, auteur }) for
// the shop, marked with the device that sent it so that an incremental pull
// of that device leaves it out. `upid` names the element when it is given and
// no element bears it yet (the device's acknowledgement of the answer then
// matches it); otherwise the element gets a upid of its own.
function addElement(d, { shopid, device, change, upid }) {
  d.syncElements = d.syncElements || [];
  d.syncNextId = (d.syncNextId || 5000) + 1;
  const wanted = upid !== undefined && upid !== null && String(upid) !== '' ? String(upid) : '';
  const taken = wanted && d.syncElements.some((e) => String(e.upid) === wanted);
  d.syncElements.push({
    id: d.syncNextId,
    upid: wanted && !taken ? wanted : 'srv-' + d.syncNextId,
    shopid: shopid !== undefined ? String(shopid) : '',
    auteur: change.auteur !== undefined ? String(change.auteur) : '',
    device: device || '',
    data: JSON.stringify([{ table: change.table, action: change.action, data: change.data }]),
  });
}

module.exports = { addElement };
