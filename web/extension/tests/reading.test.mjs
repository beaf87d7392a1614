// How the extension reads a page, on a page of the test's served from
// 127.0.0.1 (the reader's own mails are in roundcube.test.mjs): the lines
// a person sees, what is hidden or editable left out, quotes, and colours.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { ExtensionBrowser, boxesIn, browserMissing, hexOf } from "./extension.mjs";
import { serve } from "../../tests/support.mjs";

const program = process.env.DRIMBLESIG_PROGRAM;
const lacking = browserMissing();
if (lacking) {
  console.log(`[  SKIPPED ] the extension's reading tests need ${lacking}, not found`);
  process.exit(0);
}

function run(args, input) {
  const done = spawnSync(program, args, { input });
  assert.equal(done.status, 0, done.stderr.toString());
  return done.stdout;
}
// A line of a block that starts with ">" reads as quoted, as it would in a
// reply: such blocks are made again, as a person would see them quoted.
const block = (message) => {
  for (;;) {
    const made = run([], message + "\n").toString("latin1").trimEnd();
    if (!made.split("\n").some((line) => line.startsWith(">"))) return made;
  }
};
const decoded = (text) => run(["-d"], Buffer.from(text + "\n", "latin1"));
const html = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const lines = (text) => text.split("\n");

// Each case: its markup, and whether a box goes under it.
const blocks = {};
for (const name of ["pre", "paragraph", "quoted", "dark", "hidden", "invisible", "attribute", "editable",
                    "field"]) {
  blocks[name] = block(`read from ${name}`);
}
const cases = [
  ["pre", `<pre>Some text\n${html(blocks.pre)}\nand after it</pre>`, true],
  // A paragraph a line, the comment's blank a no-break space.
  ["paragraph", lines(blocks.paragraph).map((line) => `<p style="margin:0">${html(line).replace(" ", "&nbsp;")}</p>`)
    .join(""), true],
  ["quoted", `<blockquote><blockquote>${lines(blocks.quoted).map((l) => `<div>${html(l)}</div>`).join("")}` +
             `</blockquote></blockquote>`, true],
  ["dark", `<div style="background:#101418;color:#eee">${lines(blocks.dark).map(html).join("<br>")}</div>`, true],
  ["hidden", `<div style="display:none">${lines(blocks.hidden).map(html).join("<br>")}</div>`, false],
  ["invisible", `<div style="visibility:hidden">${lines(blocks.invisible).map(html).join("<br>")}</div>`, false],
  ["attribute", `<div hidden>${lines(blocks.attribute).map(html).join("<br>")}</div>`, false],
  ["editable", `<div contenteditable="true">${lines(blocks.editable).map(html).join("<br>")}</div>`, false],
  ["field", `<textarea rows="5" cols="80">${html(blocks.field)}</textarea>`, false],
];

let dir;
let server;
let browser;
let page;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), "drimblesig-reading-"));
  writeFileSync(join(dir, "page.html"), `<!DOCTYPE html><meta charset="utf-8"><title>reading</title><body>` +
    `<a id="start" href="#pre">the cases</a>` +
    cases.map(([name, markup]) => `<section id="${name}"><h2>${name}</h2>${markup}</section>`).join("\n"));
  server = await serve(dir);
  browser = await ExtensionBrowser.launch();
  page = await browser.newPage();
  await page.goto(server.url + "page.html");
});
after(async () => {
  await browser?.close();
  server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test("the lines a person sees are read; hidden, editable and form text is not", async () => {
  const before = await page.evaluate("document.body.textContent");
  const shown = cases.filter(([, , found]) => found).map(([name]) => name);
  assert.deepEqual(await browser.press(page, "button"), [shown.length]);
  const boxes = await boxesIn(page);
  assert.equal(boxes.length, shown.length);
  boxes.forEach((box, i) => {
    const name = shown[i];
    assert.equal(box.hex, hexOf(decoded(blocks[name])), name);
    assert.equal(box.message, `read from ${name}`);
    assert.equal(box.label, "drimblesig block" + (name === "quoted" ? ", quoted" : ""), name);
    assert.equal(box.dark, name === "dark", name + "'s colours");
  });
  // Each box stands right under its block, within the element it ends.
  const places = await page.evaluate(`[...document.querySelectorAll("drimblesig-box")].map((host) =>
    [host.closest("section").id, host.previousSibling?.textContent.split("\\n").filter(Boolean).pop() ?? null])`);
  assert.deepEqual(places.map(([name]) => name), shown);
  assert.equal(places[0][1], lines(blocks.pre).pop());
  assert.equal(await page.evaluate("document.body.textContent"), before);
});

test("a second press leaves the boxes as they are", async () => {
  await browser.press(page, "menu");
  assert.equal((await boxesIn(page, { hex: false })).length, cases.filter(([, , found]) => found).length);
});

test("a box is used by keyboard: Tab reaches its buttons, Enter shows the bytes", async () => {
  const key = async (code, key, keyCode, text) => {
    for (const type of ["keyDown", "keyUp"]) {
      await page.send("Input.dispatchKeyEvent", { type, key, code, windowsVirtualKeyCode: keyCode,
                                                  ...(type === "keyDown" && text ? { text } : {}) });
    }
  };
  // After the link at the top, the next stops are the first box's buttons.
  await page.evaluate(`document.getElementById("start").focus(); true`);
  await key("Tab", "Tab", 9);
  await key("Tab", "Tab", 9);
  assert.equal(await page.evaluate(`document.activeElement?.localName`), "drimblesig-box");
  const before = await boxesIn(page, { hex: false });
  assert.equal(before[0].hidden, false, "the first box's bytes were shown by the click of the first test");
  await key("Enter", "Enter", 13, "\r");
  const after = await boxesIn(page, { hex: false });
  assert.equal(after[0].hidden, true, "Enter on the focused button hides the bytes again");
});

test("a box's copy button puts the message on the clipboard", async () => {
  const origin = new URL(server.url).origin;
  await browser.browser.connection.send("Browser.grantPermissions", {
    origin, permissions: ["clipboardReadWrite", "clipboardSanitizedWrite"] });
  // The clipboard is the focused document's alone.
  await page.send("Page.bringToFront");
  await page.until("document.hasFocus()");
  await page.evaluate(`navigator.clipboard.writeText("before").then(() => true)`);
  await page.evaluate(`document.getElementById("start").focus(); true`);
  for (const type of ["keyDown", "keyUp"]) {
    await page.send("Input.dispatchKeyEvent", { type, key: "Tab", code: "Tab", windowsVirtualKeyCode: 9 });
  }
  // The first box's copy button has the focus; a space presses it.
  for (const type of ["keyDown", "keyUp"]) {
    await page.send("Input.dispatchKeyEvent", { type, key: " ", code: "Space", windowsVirtualKeyCode: 32,
                                                ...(type === "keyDown" ? { text: " " } : {}) });
  }
  await page.until(`navigator.clipboard.readText().then((text) => text !== "before")`, 180);
  assert.equal(await page.evaluate(`navigator.clipboard.readText()`), "read from pre");
});

test("on a site turned always-on, a mail put into the page is read, and its box goes with it", async () => {
  const origin = new URL(server.url).origin;
  await browser.background.evaluate(`drimblesigHandlers.addSite(${JSON.stringify(origin)}).then(() => true)`);
  try {
    const watched = await browser.newPage();
    await watched.goto(server.url + "page.html");
    const shown = cases.filter(([, , found]) => found).length;
    await watched.until(`document.querySelectorAll("drimblesig-box").length === ${shown}`, 180);
    // A reader that puts the next mail in place of the page's text without
    // loading a page.
    const next = block("put in later");
    await watched.evaluate(`(() => { const pane = document.createElement("div"); pane.id = "pane";
      pane.innerHTML = ${JSON.stringify(`<pre>${html(next)}</pre>`)};
      document.body.replaceChildren(pane); return true; })()`);
    await watched.until(`document.querySelectorAll("drimblesig-box").length === 1 &&
      document.querySelector("drimblesig-box").closest("#pane") !== null`, 30);
    const [box] = await boxesIn(watched);
    assert.equal(box.message, "put in later");
    assert.equal(box.hex, hexOf(decoded(next)));
    // The block edited away: its box goes too.
    await watched.evaluate(`document.querySelector("#pane pre").firstChild.data = "no block now"; true`);
    await watched.until(`document.querySelectorAll("drimblesig-box").length === 0`, 180);
    await watched.send("Page.close").catch(() => {});
  } finally {
    await browser.background.evaluate(`drimblesigHandlers.removeSite(${JSON.stringify(origin)}).then(() => true)`);
  }
});
