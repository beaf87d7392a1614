// The ES module: the same interface as the page's window.drimblesig, with
// the WebAssembly module read from beside this file, by fetch in browsers
// and workers and from the file in Node. create(wasm) gives another
// interface on the module's bytes handed in, for bundles that move them.
import { makeDrimblesig } from "./core.js";
import { decodeMail as readMail } from "./decode_mail.js";

const inNode = typeof process === "object" && typeof process.versions?.node === "string";
// Node's own modules, by a name that bundlers for browsers leave alone.
const nodeModule = (name) => import(/* webpackIgnore: true */ /* @vite-ignore */ "node:" + name);

async function wasmBeside() {
  const url = new URL("drimblesig.wasm", import.meta.url);
  if (inNode && url.protocol === "file:") {
    const { readFile } = await nodeModule("fs/promises");
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(url.href + ": " + response.status + " " + response.statusText);
  return response.arrayBuffer();
}

// Node 18 has the Web Crypto interface only in its crypto module.
const random = globalThis.crypto ?? (inNode ? (await nodeModule("crypto")).webcrypto : undefined);

export function create(wasm) {
  const api = makeDrimblesig(wasm, random);
  // Stored mail read in the thread that calls it.
  api.decodeMail = (input, options) => readMail(api, input, options);
  return api;
}

const drimblesig = create(wasmBeside());
// A program that hands in the bytes may never wait for the module beside
// it: its failure must not end the program as an unhandled rejection.
drimblesig.ready.catch(() => {});

export default drimblesig;
export const { ready, decode, encode, capacity, messageText, defaults, decodeMail } = drimblesig;
