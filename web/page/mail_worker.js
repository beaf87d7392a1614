// A worker of the page's pool that reads stored mail: given the compiled
// codec first, then batches of mails with the options to read them by, it
// answers each with the records of its mails, in order.
import { makeDrimblesig } from "./core.js";
import { scanMail } from "./mail.js";
import { mailPrescan, mailTexts } from "./decode_mail.js";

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
    const records = [];
    for (const mail of data.mails) {
      for (const record of await scanMail(mail.bytes, mail.number, mail.inMbox, texts, mayHoldBlock)) records.push(record);
    }
    self.postMessage({ id: data.id, records }, records.map((record) => record.bytes.buffer));
  } catch (error) {
    self.postMessage({ id: data.id, error: String(error && error.message ? error.message : error) });
  }
};
