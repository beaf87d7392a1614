// The ES module: the same interface as the page's window.drimblesig, with
// the WebAssembly module beside this file.
import { makeDrimblesig } from "./core.js";

const drimblesig = makeDrimblesig(
  fetch(new URL("drimblesig.wasm", import.meta.url)).then((response) => {
    if (!response.ok) throw new Error("drimblesig.wasm: " + response.status);
    return response.arrayBuffer();
  }),
);

export default drimblesig;
export const { ready, decode, encode, capacity, messageText, defaults } = drimblesig;
