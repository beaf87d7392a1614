// The popup, which the toolbar button opens: it has the tab scanned once,
// offers to turn the extension always-on for the tab's site, and makes
// blocks as the page's Make form does.
import { ready, encode, capacity, defaults } from "./drimblesig.mjs";
import { originPattern } from "./sites.js";

const $ = (id) => document.getElementById(id);
const utf8 = new TextEncoder();

// The block as text. The module may give the comment's bytes one unit
// each: those that are UTF-8 are read as such.
function blockText(text) {
  if (!/^[\0-\xff]*$/.test(text)) return text;
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(Uint8Array.from(text, (c) => c.charCodeAt(0)));
  } catch {
    return text;
  }
}

function options() {
  return {
    lines: Number($("lines").value),
    cols: Number($("cols").value),
    comment: utf8.encode($("comment").value),
    pad: $("pad").value,
    sep: $("sep").checked,
  };
}

function update() {
  const message = utf8.encode($("message").value);
  const chosen = options();
  $("copy").disabled = true;
  $("block").textContent = "";
  if (!Number.isInteger(chosen.lines) || !Number.isInteger(chosen.cols) || chosen.lines < 1 || chosen.cols < 1) {
    $("capacity").textContent = "Lines and columns are whole numbers from 1.";
    return;
  }
  const room = capacity(chosen);
  $("capacity").textContent = `${message.length} of ${Math.max(room, 0)} bytes used, ` +
                              `${Math.max(room - message.length, 0)} left`;
  if (message.length > room) {
    $("capacity").textContent += " (the message is too long)";
    return;
  }
  try {
    $("block").textContent = blockText(encode(message, chosen));
    $("copy").disabled = false;
  } catch (error) {
    $("capacity").textContent = String(error.message);
  }
}

async function activeTab() {
  const [tab] = await chrome.tabs.query({ active: true, currentWindow: true });
  return tab;
}

async function scan(tab) {
  try {
    const answer = await chrome.runtime.sendMessage({ type: "scan", tabId: tab.id });
    if (!answer || answer.error) throw new Error(answer ? answer.error : "no answer");
    const count = answer.found.reduce((sum, n) => sum + (Number.isSafeInteger(n) ? n : 0), 0);
    $("found").textContent = count === 0 ? "No block found in this tab." :
                             count === 1 ? "1 block found in this tab." : `${count} blocks found in this tab.`;
  } catch (error) {
    $("found").textContent = "This tab cannot be searched: " + String(error.message ?? error);
  }
}

async function always(tab) {
  const origin = new URL(tab.url).origin;
  const granted = await chrome.permissions.request({ origins: [originPattern(origin)] });
  if (!granted) {
    $("site").textContent = "Not turned on: the permission was not given.";
    return;
  }
  const answer = await chrome.runtime.sendMessage({ type: "add-site", origin });
  $("site").textContent = answer && answer.error ? answer.error : `Always on for ${origin}.`;
}

async function start() {
  $("comment").value = defaults.comment;
  for (const id of ["message", "lines", "cols", "comment", "pad", "sep"]) $(id).addEventListener("input", update);
  $("copy").addEventListener("click", async () => {
    await navigator.clipboard.writeText($("block").textContent);
    $("made").textContent = "Copied.";
  });
  const tab = await activeTab();
  const web = tab && /^https?:/.test(tab.url ?? "");
  $("always").disabled = !web;
  if (web) {
    $("always").addEventListener("click", () => always(tab));
    scan(tab);
  } else {
    $("found").textContent = "Only web pages are searched.";
  }
  await ready;
  update();
}

start();
