// The page as separate files from a static web server, and the ES module
// that other pages import: the same blocks as from the one file.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Browser } from "./browser.mjs";
import { pageHelpers, pseudoRandom, run, serve, webDir } from "./support.mjs";

let browser;
let server;
before(async () => {
  browser = await Browser.launch();
  server = await serve(webDir);
});
after(async () => {
  await browser.close();
  server.close();
});

const block = () => run(["--nopad", "-L", "3"], "served\n").out.toString("latin1");

test("the page served as files reads and makes blocks, and fetches only its own files", async () => {
  const page = await browser.newPage();
  await page.goto(server.url + "page.html");
  await page.evaluate("drimblesig.ready.then(() => true)");
  await page.click("#text");
  await page.type(block());
  await page.until(`document.getElementById("read-status").textContent === "1 block."`);
  assert.equal(await page.evaluate(`document.querySelector("#blocks .message").textContent`), "served");
  await page.click("#message");
  await page.type("served\n");
  await page.click("#pad-zeros");
  await page.click("#lines");
  await page.evaluate(`document.getElementById("lines").select()`);
  await page.type("3");
  await page.until(`document.getElementById("block").value !== ""`);
  assert.equal(await page.evaluate(`document.getElementById("block").value`), block());
  const own = ["page.html", "page.css", "page.js", "worker.js", "drimblesig.wasm"].map((f) => server.url + f);
  assert.deepEqual([...new Set(page.requests)].sort(), own.sort());
  assert.deepEqual(page.errors, []);
});

test("the ES module decodes and encodes as the page does", async () => {
  const page = await browser.newPage();
  await page.goto(server.url + "page.css");
  await page.evaluate(pageHelpers);
  const result = await page.evaluate(`import("${server.url}drimblesig.mjs").then(async (m) => {
    await m.ready;
    const made = m.encode("served\\n", { lines: 3, pad: "zeros" });
    return { made, found: blocksOf(m.decode(made)), capacity: m.capacity({ lines: 3 }),
             same: m.default.decode === m.decode };
  })`);
  assert.equal(result.made, block());
  assert.deepEqual(result.found, [{ line: 1, quoted: false, refused: false, comment: "http://tulk.sig ",
                                    bytes: Buffer.from(run(["-d"], block()).out).toString("base64") }]);
  assert.equal(result.capacity, Number(run(["-L", "3", "--max"]).err));
  assert.equal(result.same, true);
});

// Larger than the page reads in its own thread.
test("the page served as files reads a stored mail of 6 MB in its module workers", async () => {
  const folder = mkdtempSync(join(tmpdir(), "drimblesig-web-served-"));
  try {
    const file = join(folder, "saved.eml");
    const base64 = (bytes) => Buffer.from(bytes).toString("base64").replace(/.{76}/g, "$&\n") + "\n";
    writeFileSync(file, "From: Alice <alice@example.org>\nSubject: served\nMIME-Version: 1.0\n" +
      "Content-Type: multipart/mixed; boundary=b\n\n--b\n" +
      "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" + base64("Hi\n\n" + block()) +
      "--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n" +
      base64(pseudoRandom(4500000)) + "--b--\n");
    const page = await browser.newPage();
    await page.goto(server.url + "page.html");
    await page.evaluate("drimblesig.ready.then(() => true)");
    await page.chooseFiles("#file", [file]);
    await page.until(`document.getElementById("read-status").textContent.startsWith("1 block in the mail")`);
    assert.equal(await page.evaluate(`document.querySelector("#blocks .message").textContent`), "served");
    assert.ok(page.requests.includes(server.url + "mail_worker.js"));
    assert.deepEqual(page.errors, []);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
