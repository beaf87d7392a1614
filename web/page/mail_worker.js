// A worker of the page's pool that reads stored mail: given the compiled
// codec first, then batches of mails or pieces of an mbox in a file with
// the options to read them by, it answers each with the records of its
// mails, in order (and a piece with how many mails begin in it).
import { makeDrimblesig } from "./core.js";
import { scanMail } from "./mail.js";
import { mailPrescan, mailTexts, scanPiece } from "./decode_mail.js";

let loaded = null;
const finders = new Map();

self.onmessage = async (event) => {
  const data = event.data;
  if (data.module) {
    loaded = makeDrimblesig(data.module).ready;
    return;
  }
  try {
    const api = await loaded;
    const key = JSON.stringify(data.options);
    if (!finders.has(key)) {
      finders.set(key, { texts: mailTexts(api, data.options), mayHoldBlock: mailPrescan(api, data.options) });
    }
    const { texts, mayHoldBlock } = finders.get(key);
    if (data.blob) {
      const { count, records } = await scanPiece(data.blob, data.start, data.end, texts, mayHoldBlock);
      self.postMessage({ id: data.id, count, records }, records.map((record) => record.bytes.buffer));
      return;
    }
    const records = [];
    for (const mail of data.mails) {
      for (const record of await scanMail(mail.bytes, mail.number, mail.inMbox, texts, mayHoldBlock)) records.push(record);
    }
    self.postMessage({ id: data.id, records }, records.map((record) => record.bytes.buffer));
  } catch (error) {
    self.postMessage({ id: data.id, error: String(error && error.message ? error.message : error) });
  }
};
