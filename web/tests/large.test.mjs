// A mailbox of 20 MB chosen in the page is read in a worker: the page shows
// how far it has come and answers a click while it reads, and then lists
// every block of it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Browser } from "./browser.mjs";
import { indexUrl, largeMailbox } from "./support.mjs";

let browser;
let folder;
before(async () => {
  browser = await Browser.launch();
  folder = mkdtempSync(join(tmpdir(), "drimblesig-web-"));
});
after(async () => {
  await browser.close();
  rmSync(folder, { recursive: true, force: true });
});

test("the page answers a click while a 20 MB mailbox is read", async () => {
  const { text, messages } = largeMailbox(20 << 20, true);
  const file = join(folder, "large.mbox");
  writeFileSync(file, text, "latin1");
  const page = await browser.newPage();
  await page.goto(indexUrl);
  await page.evaluate(`drimblesig.ready.then(() => {
    window.seen = { progress: [], clickedWhileReading: null };
    const row = document.getElementById("progress-row");
    new MutationObserver(() => seen.progress.push(document.getElementById("progress").value))
      .observe(document.getElementById("progress"), { attributes: true });
    document.getElementById("make-title").addEventListener("click",
      () => (seen.clickedWhileReading = !row.hidden));
    return true;
  })`);
  await page.chooseFiles("#file", [file]);
  await page.until(`document.getElementById("progress").value > 0`);
  await page.click("#make-title");
  await page.until(`/^\\d+ blocks /.test(document.getElementById("read-status").textContent)`, 120);
  const seen = await page.evaluate(`({ ...seen, shown: [...document.querySelectorAll("#blocks .message")]
    .map((m) => m.textContent), hidden: document.getElementById("progress-row").hidden })`);
  assert.equal(seen.clickedWhileReading, true);
  assert.ok(seen.progress.some((value) => value > 0 && value < 1), "the progress bar moved");
  assert.equal(seen.hidden, true);
  assert.equal(seen.shown.length, messages.length);
  assert.deepEqual(seen.shown, messages);
});

test("Stop ends the reading of a mailbox, and nothing is listed", async () => {
  const { text } = largeMailbox(20 << 20, false);
  const file = join(folder, "stopped.mbox");
  writeFileSync(file, text, "latin1");
  const page = await browser.newPage();
  await page.goto(indexUrl);
  await page.evaluate("drimblesig.ready.then(() => true)");
  await page.chooseFiles("#file", [file]);
  await page.until(`!document.getElementById("progress-row").hidden`);
  await page.click("#cancel");
  await page.until(`document.getElementById("read-status").textContent === "Stopped."`);
  // Long enough for a reading that went on to end and list its blocks.
  await new Promise((done) => setTimeout(done, 3000));
  assert.equal(await page.evaluate(`document.getElementById("read-status").textContent`), "Stopped.");
  assert.equal(await page.evaluate(`document.querySelectorAll("#blocks > li").length`), 0);
  assert.equal(await page.evaluate(`document.getElementById("progress-row").hidden`), true);
  assert.deepEqual(page.errors, []);
});
