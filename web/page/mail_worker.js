// A worker of the page's pool that reads stored mail: given the compiled
// codec and the options first, then batches of mails, it answers each
// with the records of its mails, in order.
import { makeDrimblesig } from "./core.js";
import { scanMail } from "./mail.js";
import { mailFinder } from "./decode_mail.js";

let find = null;
let loaded = null;

self.onmessage = async (event) => {
  const data = event.data;
  if (data.module) {
    loaded = makeDrimblesig(data.module).ready.then((api) => (find = mailFinder(api, data.options)));
    return;
  }
  try {
    await loaded;
    const records = [];
    for (const mail of data.mails) {
      for (const record of await scanMail(mail.bytes, mail.number, mail.inMbox, find)) records.push(record);
    }
    self.postMessage({ id: data.id, records }, records.map((record) => record.bytes.buffer));
  } catch (error) {
    self.postMessage({ id: data.id, error: String(error && error.message ? error.message : error) });
  }
};
