// The worker that finds the blocks in a page's text, off every page's
// thread: it takes {id, text} and answers {id, blocks} or {id, error}.
// Only the extension's own code that made it can send it anything.
import { ready, decode } from "./drimblesig.mjs";

function toBase64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return btoa(text);
}

self.onmessage = async ({ data }) => {
  const { id, text } = data;
  try {
    await ready;
    // The text as its UTF-8 bytes, however the module takes strings.
    const blocks = decode(new TextEncoder().encode(text)).map((block) => ({
      line: block.line,
      quoted: block.quoted,
      comment: typeof block.comment === "string" ? block.comment : new TextDecoder().decode(block.comment),
      bytes: toBase64(block.bytes),
    }));
    self.postMessage({ id, blocks });
  } catch (error) {
    self.postMessage({ id, error: String(error.message ?? error) });
  }
};
