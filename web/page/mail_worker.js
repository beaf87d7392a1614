// A worker of the page's pool that reads stored mail: given the compiled
// codec and the options first, then one mail at a time, it answers each
// with that mail's records.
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
    const records = await scanMail(data.bytes, data.number, data.inMbox, find);
    self.postMessage({ id: data.id, records }, records.map((record) => record.bytes.buffer));
  } catch (error) {
    self.postMessage({ id: data.id, error: String(error && error.message ? error.message : error) });
  }
};
