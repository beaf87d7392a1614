// The extension's background (Chromium's service worker, Firefox's event
// page): it has the blocks found in the text that content.js reads from a
// page, by a worker off the page's thread; it injects content.js where the
// person asks, and on the sites the person turned always-on; it keeps the
// badge. It answers only the extension's own scripts, and checks what they
// send.
import { decodeInWorker } from "./codec.js";
import { originPattern, siteScriptId, sitesKey } from "./sites.js";

// The longest text a page may hand over: a long thread view is a few MB.
const longestText = 64 << 20;
const menuId = "find-blocks";

// Chromium's offscreen document, made once for the decoder's worker.
let opening = null;
async function offscreenDocument() {
  if (await chrome.offscreen.hasDocument()) return;
  opening ??= chrome.offscreen.createDocument({
    url: "offscreen.html", reasons: ["WORKERS"],
    justification: "finds the blocks of a page's text in a worker, off the page's thread",
  }).finally(() => (opening = null));
  await opening;
}

// The blocks of a text, in the decoder's worker: made here where there can
// be one (Firefox's background page), or in the offscreen document.
async function blocksOf(text) {
  if (typeof Worker !== "undefined") return decodeInWorker(text);
  await offscreenDocument();
  const answer = await chrome.runtime.sendMessage({ target: "offscreen", type: "decode", text });
  if (!answer || answer.error) throw new Error(answer ? answer.error : "the decoder did not answer");
  return answer.blocks;
}

// Blocks found in each frame of each tab, for the badge.
const counts = new Map();

function setCount(tabId, frameId, count) {
  if (!counts.has(tabId)) counts.set(tabId, new Map());
  const frames = counts.get(tabId);
  frames.set(frameId, count);
  let total = 0;
  for (const n of frames.values()) total += n;
  chrome.action.setBadgeText({ tabId, text: total ? String(total) : "" }).catch(() => {});
}

// The button (through the popup, which opens with it) and the menu entry:
// one scan of the tab, in each of its frames. Gives the number of blocks
// found in each frame, once all are done.
async function scanTab(tabId) {
  counts.delete(tabId);
  const results = await chrome.scripting.executeScript({ target: { tabId, allFrames: true },
                                                         files: ["content.js", "scan.js"] });
  return results.map((frame) => frame.result);
}

function menuClicked(info, tab) {
  if (info.menuItemId === menuId && tab && tab.id >= 0) return scanTab(tab.id);
  return undefined;
}

// The sites turned always-on: each has its host permission and a content
// script registered for it; the list is all that is stored.
async function storedSites() {
  const stored = await chrome.storage.local.get(sitesKey);
  return Array.isArray(stored[sitesKey]) ? stored[sitesKey] : [];
}

async function register(origin) {
  const id = siteScriptId(origin);
  const registered = await chrome.scripting.getRegisteredContentScripts({ ids: [id] });
  if (registered.length) return;
  await chrome.scripting.registerContentScripts([{
    id, matches: [originPattern(origin)], js: ["content.js", "watch.js"], allFrames: true,
    runAt: "document_idle", persistAcrossSessions: true,
  }]);
}

async function addSite(origin) {
  if (!(await chrome.permissions.contains({ origins: [originPattern(origin)] }))) {
    throw new Error("the site " + origin + " is not granted");
  }
  await register(origin);
  const sites = await storedSites();
  if (!sites.includes(origin)) await chrome.storage.local.set({ [sitesKey]: [...sites, origin] });
}

async function removeSite(origin) {
  const id = siteScriptId(origin);
  if ((await chrome.scripting.getRegisteredContentScripts({ ids: [id] })).length) {
    await chrome.scripting.unregisterContentScripts({ ids: [id] });
  }
  const sites = await storedSites();
  await chrome.storage.local.set({ [sitesKey]: sites.filter((site) => site !== origin) });
  await chrome.permissions.remove({ origins: [originPattern(origin)] }).catch(() => false);
}

// The registrations as the list and the permissions say, after a start or
// a permission taken back in the browser's own settings.
async function reconcile() {
  for (const origin of await storedSites()) {
    if (await chrome.permissions.contains({ origins: [originPattern(origin)] })) await register(origin);
    else await removeSite(origin);
  }
}

// The extension's pages (the popup, the options page in its tab) are at
// its own address; a content script sends from the page it is in.
const atOwnAddress = (sender) => typeof sender.url === "string" && sender.url.startsWith(chrome.runtime.getURL(""));
const fromExtensionPage = (sender) => sender.id === chrome.runtime.id && atOwnAddress(sender);
const fromContentScript = (sender) =>
  sender.id === chrome.runtime.id && !atOwnAddress(sender) && sender.tab && typeof sender.tab.id === "number";
const isOrigin = (value) => {
  if (typeof value !== "string") return false;
  try {
    const url = new URL(value);
    return (url.protocol === "http:" || url.protocol === "https:") && url.origin === value;
  } catch {
    return false;
  }
};

// What each message does, given that its sender passed the check.
function handle(message, sender) {
  switch (message.type) {
    case "decode":
      if (!fromContentScript(sender) || typeof message.text !== "string" || message.text.length > longestText) break;
      return blocksOf(message.text).then((blocks) => ({ blocks }));
    case "count":
      if (!fromContentScript(sender) || !Number.isSafeInteger(message.count) || message.count < 0) break;
      setCount(sender.tab.id, sender.frameId ?? 0, message.count);
      return Promise.resolve({});
    case "scan":
      if (!fromExtensionPage(sender) || !Number.isSafeInteger(message.tabId)) break;
      return scanTab(message.tabId).then((found) => ({ found }));
    case "add-site":
      if (!fromExtensionPage(sender) || !isOrigin(message.origin)) break;
      return addSite(message.origin).then(() => ({}));
    case "remove-site":
      if (!fromExtensionPage(sender) || !isOrigin(message.origin)) break;
      return removeSite(message.origin).then(() => ({}));
    default:
  }
  return null;
}

chrome.runtime.onMessage.addListener((message, sender, respond) => {
  if (typeof message !== "object" || message === null || typeof message.type !== "string") return false;
  if (message.target !== undefined) return false;
  const answer = handle(message, sender);
  if (!answer) return false;
  answer.then(respond, (error) => respond({ error: String(error.message ?? error) }));
  return true;
});

chrome.runtime.onInstalled.addListener(() => {
  chrome.contextMenus.create({ id: menuId, title: "Find drimblesig blocks", contexts: ["page", "frame", "selection"] },
                             () => void chrome.runtime.lastError);
  reconcile();
});
chrome.runtime.onStartup.addListener(reconcile);
chrome.contextMenus.onClicked.addListener(menuClicked);
chrome.permissions.onRemoved.addListener(reconcile);
chrome.tabs.onRemoved.addListener((tabId) => counts.delete(tabId));
chrome.tabs.onUpdated.addListener((tabId, change) => {
  if (change.status === "loading" && change.url) counts.delete(tabId);
});

// The handlers the browser calls, for a browser driven without a toolbar
// or a menu to press (the tests).
globalThis.drimblesigHandlers = { scanTab, menuClicked, addSite, removeSite };
