// The page's worker: decodes a large text away from the page's thread, and
// tells the page how far it has come; or makes a block.
import { makeDrimblesig } from "./core.js";

self.onmessage = async (event) => {
  const { module, bytes, options, make } = event.data;
  try {
    const codec = await makeDrimblesig(module).ready;
    if (make) {
      self.postMessage({ block: codec.encode(make.message, make.options) });
      return;
    }
    let told = 0;
    const progress = (done, total) => {
      const now = Date.now();
      if (now - told < 50) return;
      told = now;
      self.postMessage({ done, total });
    };
    const blocks = codec.decode(bytes, { ...options, progress });
    self.postMessage({ blocks }, blocks.map((block) => block.bytes.buffer));
  } catch (error) {
    self.postMessage({ error: String(error && error.message ? error.message : error) });
  }
};
