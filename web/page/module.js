// The ES module: the same interface as the page's window.drimblesig, with
// the WebAssembly module beside this file.
import { makeDrimblesig } from "./core.js";
import { decodeMail as readMail } from "./decode_mail.js";

const drimblesig = makeDrimblesig(
  fetch(new URL("drimblesig.wasm", import.meta.url)).then((response) => {
    if (!response.ok) throw new Error("drimblesig.wasm: " + response.status);
    return response.arrayBuffer();
  }),
);

// Stored mail read in the thread that calls it.
drimblesig.decodeMail = (input, options) => readMail(drimblesig, input, options);

export default drimblesig;
export const { ready, decode, encode, capacity, messageText, defaults, decodeMail } = drimblesig;
