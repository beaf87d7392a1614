// Chromium's offscreen document: it holds the decoder's worker for the
// background's service worker, and answers the background alone.
import { decodeInWorker } from "./codec.js";

const fromBackground = (sender) => sender.id === chrome.runtime.id && typeof sender.url === "string" &&
  sender.url === chrome.runtime.getURL("background.js");

chrome.runtime.onMessage.addListener((message, sender, respond) => {
  if (typeof message !== "object" || message === null || message.target !== "offscreen") return false;
  if (!fromBackground(sender) || message.type !== "decode" || typeof message.text !== "string") return false;
  decodeInWorker(message.text).then((blocks) => respond({ blocks }),
                                    (error) => respond({ error: String(error.message ?? error) }));
  return true;
});
