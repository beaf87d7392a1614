// The extension on a real web mail reader: Roundcube over Dovecot, both on
// 127.0.0.1, in Debian's headless chromium with the unpacked extension.
// Each test mail is opened and the button (or the menu entry) pressed; on
// the site turned always-on, the mail is only opened. Under each block the
// box shows what drimblesig-mail gives for that mail, byte for byte, and a
// mail without a block gets none.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { ExtensionBrowser, boxesIn, browserMissing, shippedManifest } from "./extension.mjs";
import { checkBoxes, mailsOnReader, shown, skipWithout } from "./mailcases.mjs";

skipWithout("on Roundcube", browserMissing());

let mails;
let hostile;
let webmail;
let stopReader;
let browser;
let page;

before(async () => {
  ({ mails, hostile, webmail, page, stop: stopReader } = await mailsOnReader(async () => {
    browser = await ExtensionBrowser.launch();
    return browser.newPage();
  }));
});

after(async () => {
  await browser?.close();
  await stopReader?.();
});

// The text of the mail's body without the boxes, which must stay as it was.
const bodyText = `(() => {
  const doc = document.querySelector("#messagecontframe")?.contentDocument ?? document;
  return doc.querySelector("#messagebody")?.textContent ?? null;
})()`;

test("the button and the menu entry show each block of each mail", async () => {
  for (const [i, mail] of mails.entries()) {
    await page.goto(`${webmail.url}?_task=mail&_mbox=INBOX&_uid=${mail.uid}&_action=show`);
    await page.until(`!!document.querySelector("#messagebody")`);
    const before = await page.evaluate(bodyText);
    assert.deepEqual(await boxesIn(page), [], "nothing before the button is pressed");
    const found = await browser.press(page, i % 2 ? "menu" : "button");
    assert.deepEqual(found, [mail.blocks.length], mail.subject);
    const tabId = await browser.tabOf(page);
    await browser.background.until(`chrome.action.getBadgeText({ tabId: ${tabId} }).then((text) =>
      text === ${JSON.stringify(mail.blocks.length ? String(mail.blocks.length) : "")})`, 180);
    checkBoxes(mail, await boxesIn(page));
    assert.equal(await page.evaluate(bodyText), before, `${mail.subject}: the mail's text is not changed`);
  }
  assert.ok(mails.some((mail) => mail.blocks.length === 0) && mails.some((mail) => mail.blocks.length === 2));
});

test("a reply being written is neither read nor changed", async () => {
  // The reply quotes the mail but for its signature: one whose blocks
  // are in its text.
  const mail = mails.find((m) => m.subject === "two blocks");
  await page.goto(`${webmail.url}?_task=mail&_reply_uid=${mail.uid}&_mbox=INBOX&_action=compose`);
  const editor = `document.querySelector("iframe.tox-edit-area__iframe, #composebody_ifr")?.contentDocument?.body`;
  // Ready once the reader has put in the place of the signature.
  await page.until(`(${editor})?.isContentEditable && (${editor}).textContent.includes("http://tulk.sig") &&
    !!(${editor}).querySelector("#_rc_sig")`, 60);
  const before = await page.evaluate(`(${editor}).innerHTML`);
  // Every frame's scan is over when the menu's handler is: none found a
  // block, the editor's frame among them.
  const found = await browser.press(page, "menu");
  assert.ok(found.length >= 2, JSON.stringify(found));
  assert.deepEqual(found, found.map(() => 0));
  const tabId = await browser.tabOf(page);
  assert.equal(await browser.background.evaluate(`chrome.action.getBadgeText({ tabId: ${tabId} })`), "");
  assert.deepEqual(await boxesIn(page), []);
  assert.equal(await page.evaluate(`(${editor}).innerHTML`), before);
});

test("a hostile block is shown inert, and nothing is fetched for it", async () => {
  const mail = mails.find((m) => m.subject === "hostile");
  page.requests.length = 0;
  page.errors.length = 0;
  await page.goto(`${webmail.url}?_task=mail&_mbox=INBOX&_uid=${mail.uid}&_action=show`);
  await page.until(`!!document.querySelector("#messagebody")`);
  await browser.press(page, "button");
  await page.until(`document.querySelectorAll("drimblesig-box").length === 1`, 180);
  const [box] = await boxesIn(page, { hex: false });
  assert.equal(box.message, shown(Buffer.from(hostile, "utf8")));
  assert.match(box.message, /^<img src=x onerror=.*U\+001B\[2JU\+0007 U\+202Eevil/);
  assert.deepEqual([...new Set(box.elements)].sort(), ["button", "div", "pre", "span"]);
  // Time for anything that would load or run.
  await new Promise((done) => setTimeout(done, 500));
  assert.notEqual(await page.evaluate("document.title"), "attacked");
  const others = page.requests.filter((url) => !url.startsWith(webmail.url) || /\/(x|attacked)(\?|$)/.test(url));
  assert.deepEqual(others, []);
  // The message's markup is nowhere in the page's own elements.
  assert.equal(await page.evaluate(`[...document.querySelectorAll("*")].filter((e) =>
    [...e.attributes].some((a) => a.value.includes("attacked"))).length`), 0);
});

test("a page cannot reach into the extension, nor its content script past its checks", async () => {
  assert.equal(await page.evaluate("typeof window.chrome?.runtime?.sendMessage"), "undefined");
  assert.equal(await page.evaluate("typeof window.drimblesigContent"), "undefined");
  const world = [...page.contexts.values()].find((c) => c.auxData?.type === "isolated" &&
                                                       c.name === "drimblesig");
  assert.ok(world, "the content script's world: " + JSON.stringify([...page.contexts.values()]));
  // From the content script's world, what only the extension's pages may
  // ask is refused, and a decode of something else than text is too.
  const asks = [{ type: "scan", tabId: 1 }, { type: "add-site", origin: "http://127.0.0.1:1" },
                { type: "remove-site", origin: webmail.url.slice(0, -1) }, { type: "decode", text: 12 },
                { type: "count", count: -1 }, { type: "other" },
                // What only the background may ask of Chromium's offscreen
                // document, which holds the decoder.
                { target: "offscreen", type: "decode", text: "http://tulk.sig " + "!".repeat(60) }];
  for (const ask of asks) {
    const { result } = await page.send("Runtime.evaluate", {
      contextId: world.id, awaitPromise: true, returnByValue: true,
      expression: `chrome.runtime.sendMessage(${JSON.stringify(ask)}).then((r) => r ?? "none", (e) => "refused")`,
    });
    assert.ok(result.value === "none" || result.value === "refused", JSON.stringify(ask) + ": " +
              JSON.stringify(result.value));
  }
  assert.deepEqual(await browser.background.evaluate(`chrome.storage.local.get().then((s) => s)`), {});
});

test("the extension fetches nothing: its policy forbids connections", async () => {
  const fetched = await browser.background.evaluate(`fetch(${JSON.stringify(webmail.url)}).then(() => "fetched",
    (error) => "refused")`);
  assert.equal(fetched, "refused");
  for (const name of ["chromium", "firefox"]) {
    const manifest = shippedManifest(name);
    assert.equal(manifest.host_permissions, undefined, name + " asks for no site up front");
    assert.equal(manifest.content_scripts, undefined);
    assert.equal(manifest.web_accessible_resources, undefined);
    assert.match(manifest.content_security_policy.extension_pages, /default-src 'none'.*connect-src 'self'/);
  }
  assert.deepEqual(shippedManifest("chromium").externally_connectable, { ids: [] });
});

test("on a site turned always-on a mail's boxes appear when it is only opened", async () => {
  const origin = webmail.url.slice(0, -1);
  // "Always on this site" in the popup that the button opens on the
  // reader's tab, clicked as the mouse clicks; the site's permission is the
  // one granted to the test's copy, which a person grants at the prompt.
  await page.goto(`${webmail.url}?_task=mail&_mbox=INBOX`);
  const popup = await browser.openPopup(page);
  await popup.until(`/found in this tab/.test(document.getElementById("found").textContent)`);
  await popup.click("#always");
  await popup.until(`document.getElementById("site").textContent !== ""`);
  assert.equal(await popup.evaluate(`document.getElementById("site").textContent`), `Always on for ${origin}.`);
  await browser.closePage(popup);
  assert.deepEqual(await browser.background.evaluate(`chrome.storage.local.get().then((s) => s)`),
                   { sites: [origin] });
  await page.goto(`${webmail.url}?_task=mail&_mbox=INBOX`);
  await page.until(`document.querySelectorAll("#messagelist tbody tr").length === ${mails.length}`);
  for (const mail of mails) {
    // A click on the mail in the list: the reader puts it into its preview
    // frame, without loading the page.
    await page.click(`#messagelist tbody tr[id="${await rowId(mail)}"] td.subject`);
    await page.until(`(() => {
      const doc = document.querySelector("#messagecontframe")?.contentDocument;
      return !!doc && doc.location.search.includes("_uid=${mail.uid}&") && !!doc.querySelector("#messagebody") &&
             doc.readyState === "complete";
    })()`, 30);
    await page.until(`document.querySelector("#messagecontframe").contentDocument
      .querySelectorAll("drimblesig-box").length === ${mail.blocks.length}`, 30);
    if (mail.blocks.length === 0) await new Promise((done) => setTimeout(done, 500));
    checkBoxes(mail, await boxesIn(page));
  }
  await browser.background.evaluate(`drimblesigHandlers.removeSite(${JSON.stringify(origin)}).then(() => true)`);
  assert.deepEqual(await browser.background.evaluate(`chrome.scripting.getRegisteredContentScripts()`), []);
  assert.deepEqual(await browser.background.evaluate(`chrome.storage.local.get().then((s) => s)`), { sites: [] });
});

async function rowId(mail) {
  return page.evaluate(`[...document.querySelectorAll("#messagelist tbody tr")]
    .find((row) => row.querySelector(".subject a").textContent === ${JSON.stringify(mail.subject)}).id`);
}
