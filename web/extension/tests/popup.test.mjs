// The extension's own pages in headless chromium: the popup's Make form
// gives the block that drimblesig makes of the same message with the same
// options (zeros for padding, so that the two can be compared byte for
// byte), and the options page lists the sites turned always-on and
// removes them.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { ExtensionBrowser, browserMissing } from "./extension.mjs";

const program = process.env.DRIMBLESIG_PROGRAM;
const lacking = browserMissing();
if (lacking) {
  console.log(`[  SKIPPED ] the tests of the extension's pages need ${lacking}, not found`);
  process.exit(0);
}

let browser;
before(async () => (browser = await ExtensionBrowser.launch()));
after(() => browser?.close());

async function openPage(name) {
  const page = await browser.newPage();
  await page.goto(`${browser.origin}/${name}`);
  return page;
}

// Sets a field as typing does, which the form answers.
const setField = (id, value) => `(() => { const e = document.getElementById(${JSON.stringify(id)});
  if (e.type === "checkbox") e.checked = ${JSON.stringify(value)}; else e.value = ${JSON.stringify(value)};
  e.dispatchEvent(new Event("input", { bubbles: true })); return true; })()`;

test("the popup makes the block that drimblesig makes, and tells the room left", async () => {
  const page = await openPage("popup.html");
  await page.until(`document.getElementById("capacity").textContent !== ""`);
  assert.equal(await page.evaluate(`document.getElementById("found").textContent`), "Only web pages are searched.");
  const cases = [
    { message: "meet me at noon", options: {}, args: [] },
    { message: "Grüße, ünïcödé", options: { lines: "6", cols: "60", sep: true }, args: ["-L", "6", "-C", "60", "-s"] },
    { message: "another comment", options: { comment: "https://example.org/tülk " },
      args: ["-c", "https://example.org/tülk "] },
  ];
  for (const { message, options, args } of cases) {
    await page.evaluate(setField("pad", "zeros"));
    for (const [id, value] of Object.entries({ lines: "4", cols: "72", comment: "http://tulk.sig ", sep: false,
                                               ...options })) {
      await page.evaluate(setField(id, value));
    }
    await page.evaluate(setField("message", message));
    const made = spawnSync(program, ["-N", ...args], { input: message });
    assert.equal(made.status, 0, made.stderr.toString());
    const shown = await page.evaluate(`document.getElementById("block").textContent`);
    assert.equal(shown, made.stdout.toString("utf8"), message);
    const room = spawnSync(program, ["-m", ...args], { input: "" }).stderr.toString().match(/\d+/)[0];
    const used = Buffer.byteLength(message);
    assert.equal(await page.evaluate(`document.getElementById("capacity").textContent`),
                 `${used} of ${room} bytes used, ${room - used} left`);
    assert.equal(await page.evaluate(`document.getElementById("copy").disabled`), false);
  }
  await page.evaluate(setField("message", "x".repeat(300)));
  assert.match(await page.evaluate(`document.getElementById("capacity").textContent`), /too long/);
  assert.equal(await page.evaluate(`document.getElementById("copy").disabled`), true);
  assert.equal(await page.evaluate(`document.getElementById("block").textContent`), "");
  assert.deepEqual(page.errors, []);
});

test("the options page lists the sites turned always-on and removes them", async () => {
  const origin = "http://127.0.0.1:8080";
  await browser.background.evaluate(`drimblesigHandlers.addSite(${JSON.stringify(origin)}).then(() => true)`);
  assert.equal((await browser.background.evaluate(`chrome.scripting.getRegisteredContentScripts()`)).length, 1);
  const page = await openPage("options.html");
  await page.until(`document.querySelectorAll("#sites li").length === 1`);
  assert.equal(await page.evaluate(`document.querySelector("#sites li").firstChild.textContent`), origin + " ");
  await page.click("#sites li button");
  await page.until(`document.querySelectorAll("#sites li").length === 0 && !document.getElementById("none").hidden`);
  assert.deepEqual(await browser.background.evaluate(`chrome.scripting.getRegisteredContentScripts()`), []);
  assert.deepEqual(await browser.background.evaluate(`chrome.storage.local.get().then((s) => s)`), { sites: [] });
});
