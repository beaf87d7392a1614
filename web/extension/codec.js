// The blocks of a text, found by the decoder's worker (decoder.js), which
// is made on first use: by Firefox's background page, or by Chromium's
// offscreen document, since a service worker can make no worker.
let worker = null;
let next = 1;
const waiting = new Map();

function failAll(error) {
  for (const { reject } of waiting.values()) reject(error);
  waiting.clear();
  worker = null;
}

export function decodeInWorker(text) {
  if (!worker) {
    worker = new Worker(new URL("decoder.js", import.meta.url), { type: "module" });
    worker.onmessage = ({ data }) => {
      const waiter = waiting.get(data.id);
      if (!waiter) return;
      waiting.delete(data.id);
      if (data.error) waiter.reject(new Error(data.error));
      else waiter.resolve(data.blocks);
    };
    worker.onerror = (event) => failAll(new Error("the decoder stopped: " + (event.message || "an error")));
  }
  const id = next++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ id, text });
  });
}
