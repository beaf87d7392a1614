// What a trial of the page as a new user would meet: the form's faults, a
// block made away from the page's thread, a large paste, the page opened
// from the wrong file, and its layout on a phone and on a wide screen.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { Browser } from "./browser.mjs";
import { indexUrl, largeMailbox, openPage, run, webDir } from "./support.mjs";

let browser;
let folder;
before(async () => {
  browser = await Browser.launch();
  folder = mkdtempSync(join(tmpdir(), "drimblesig-trial-"));
});
after(async () => {
  await browser.close();
  rmSync(folder, { recursive: true, force: true });
});

const text = (id) => `document.getElementById("${id}").textContent`;

// A field set as typing sets it, with its input event.
function setField(page, id, value) {
  return page.evaluate(`(() => {
    const field = document.getElementById("${id}");
    field.value = ${JSON.stringify(value)};
    field.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  })()`);
}

// The clipboard, seen by the test in place of the system's.
const fakeClipboard = `(() => {
  window.copied = null;
  navigator.clipboard.writeText = async (value) => { window.copied = value; };
  return true;
})()`;

describe("the form", () => {
  let page;
  before(async () => {
    page = await openPage(browser);
    await page.evaluate(fakeClipboard);
  });

  test("an empty message makes no block, and Copy says there is none", async () => {
    await page.until(`${text("capacity")} !== ""`);
    assert.equal(await page.evaluate(`document.getElementById("block").value`), "");
    await page.click("#copy");
    await page.until(`${text("copy-status")} !== ""`);
    assert.equal(await page.evaluate(text("copy-status")), "There is no block to copy.");
    assert.equal(await page.evaluate("window.copied"), null);
  });

  test("lines and columns must be whole numbers from 1", async () => {
    await setField(page, "message", "hello\n");
    for (const [id, value] of [["lines", ""], ["lines", "-3"], ["lines", "0"], ["cols", "0"], ["cols", ""]]) {
      await setField(page, id, value);
      await page.until(`${text("make-error")} !== ""`);
      const shown = await page.evaluate(`[${text("make-error")}, ${text("capacity")},
        document.getElementById("block").value]`);
      const name = id === "lines" ? "Lines" : "Columns";
      assert.deepEqual(shown, [name + " must be a whole number from 1.", "", ""], `${id} = "${value}"`);
      await setField(page, id, id === "lines" ? "4" : "72");
    }
    await page.until(`document.getElementById("block").value !== ""`);
  });

  test("a message without a line end is said to run into the random padding", async () => {
    await page.click("#pad-random");
    await setField(page, "message", "no line end");
    await page.until(`document.getElementById("block").value !== "" && ${text("make-note")} !== ""`);
    assert.match(await page.evaluate(text("make-note")), /line end/);
    await setField(page, "message", "a line end\n");
    await page.until(`${text("make-note")} === ""`);
  });

  test("the too-long alert changes only when what it says does", async () => {
    await setField(page, "message", "x".repeat(300));
    await page.until(`${text("make-error")}.startsWith("message too long")`);
    // Each change the alert has, and how many steps it took.
    await page.evaluate(`(() => {
      const alert = document.getElementById("make-error");
      window.alerts = [alert.textContent];
      new MutationObserver((records) => window.alerts.push([records.length, alert.textContent]))
        .observe(alert, { childList: true, characterData: true, subtree: true });
      return true;
    })()`);
    await page.click("#message");
    for (let i = 0; i < 5; i++) await page.type("x");
    await page.until(`document.getElementById("message").value.length === 305`);
    await new Promise((done) => setTimeout(done, 500));
    const [first, ...changes] = await page.evaluate("window.alerts");
    let last = first;
    for (const [steps, said] of changes) {
      assert.equal(steps, 1, "the alert was emptied and set again");
      assert.notEqual(said, last, "the alert was set to what it said already");
      last = said;
    }
    assert.ok(changes.length < 5, JSON.stringify(changes));
    await setField(page, "message", "");
  });

  test("a block is made in a worker once typing pauses, can be stopped, and has a bound", async () => {
    await setField(page, "message", "a large block\n");
    // The page's thread stays free: the status is read while the block is
    // made, and Stop stops it.
    await setField(page, "cols", "2048");
    await setField(page, "lines", "2000");
    await page.until(`${text("make-status")}.startsWith("Making the block")`);
    await page.click("#make-stop");
    await page.until(`${text("make-status")} === "Stopped."`);
    assert.equal(await page.evaluate(`document.getElementById("block").value`), "");
    // Beyond the bound, the page says so and makes nothing.
    await setField(page, "lines", "20000");
    await page.until(`${text("make-error")} !== ""`);
    assert.match(await page.evaluate(text("make-error")),
                 /^The page makes blocks of up to [\d,]+ characters: drimblesig makes this one\.$/);
    assert.equal(await page.evaluate(`[${text("make-status")}, document.getElementById("block").value]`)
                   .then((v) => v.join("")), "");
    // A keystroke alone makes nothing until typing pauses.
    await setField(page, "lines", "3");
    await setField(page, "cols", "72");
    const soon = await page.evaluate(`(() => {
      const field = document.getElementById("message");
      field.value = "typed\\n";
      field.dispatchEvent(new Event("input", { bubbles: true }));
      return document.getElementById("block").value;
    })()`);
    assert.equal(soon, "");
    await page.click("#pad-zeros");
    await page.until(`document.getElementById("block").value !== ""`);
    assert.equal(await page.evaluate(`document.getElementById("block").value`),
                 run(["-N", "-L", "3"], "typed\n").out.toString("latin1"));
  });
});

test("a block with a UTF-8 comment reads the same pasted and chosen as a file", async () => {
  const comment = "caf\u00e9.tulk ";
  const made = run(["-N", "-c", comment, "-L", "3"], Buffer.from("Gr\u00fc\u00dfe aus K\u00f6ln\n").toString("latin1"));
  const file = join(folder, "utf8.txt");
  writeFileSync(file, Buffer.concat([Buffer.from("Gr\u00fc\u00dfe\n"), made.out]));
  const page = await openPage(browser);
  await page.evaluate(`(() => {
    const field = document.getElementById("read-comment");
    field.value = ${JSON.stringify(comment)};
    field.dispatchEvent(new Event("change"));
    return true;
  })()`);
  const shown = () => page.evaluate(`[...document.querySelectorAll("#blocks > li")]
    .map((item) => [item.querySelector(".where").textContent, item.querySelector(".message").textContent])`);
  await page.click("#text");
  await page.type("Gr\u00fc\u00dfe\n" + made.out.toString());
  await page.until(`${text("read-status")} === "1 block."`);
  const pasted = await shown();
  await page.evaluate(`(() => { document.getElementById("text").value = ""; return true; })()`);
  await page.chooseFiles("#file", [file]);
  await page.until(`${text("read-status")} === "1 block in utf8.txt."`);
  assert.deepEqual(await shown(), pasted);
  assert.deepEqual(pasted, [["Line 2", "Gr\u00fc\u00dfe aus K\u00f6ln"]]);
});

test("a large paste is read as a file is, not kept in the text field", async () => {
  const { text: mailbox, messages } = largeMailbox(3 << 20, false);
  const page = await openPage(browser);
  const b64 = Buffer.from(mailbox, "latin1").toString("base64");
  await page.evaluate(`(() => {
    const data = new DataTransfer();
    data.setData("text/plain", new TextDecoder().decode(fromBase64("${b64}")));
    document.getElementById("text").dispatchEvent(
      new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    return true;
  })()`);
  await page.until(`/^\\d+ blocks in/.test(${text("read-status")})`, 120);
  const shown = await page.evaluate(`({ status: ${text("read-status")}, field: document.getElementById("text").value,
    messages: [...document.querySelectorAll("#blocks .message")].map((m) => m.textContent) })`);
  assert.equal(shown.status, `${messages.length} blocks in the pasted text (3.0 MB).`);
  assert.equal(shown.field, "");
  assert.deepEqual(shown.messages, messages);
});

test("page.html opened from a file says what to open instead", async () => {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(join(webDir, "page.html")).href);
  await page.until(`${text("read-status")} !== ""`);
  assert.match(await page.evaluate(text("read-status")), /index\.html/);
});

test("a block shown has copy buttons for its message and hex, and named downloads", async () => {
  const block = run(["--nopad"], "copy me\n").out.toString("latin1");
  const file = join(folder, "one.txt");
  writeFileSync(file, "Hello\n\n-- \n" + block, "latin1");
  const page = await openPage(browser);
  await page.evaluate(fakeClipboard);
  // Dropped on the other half of the page: anywhere takes a file.
  await page.dropFiles("#make-title", [file]);
  await page.until(`${text("read-status")} === "1 block in one.txt."`);
  const names = await page.evaluate(`[...document.querySelectorAll("#blocks button")]
    .map((b) => b.getAttribute("aria-label") ?? b.textContent)`);
  assert.deepEqual(names, ["Copy the message of the block at line 4", "Copy the hex of the block at line 4",
                           "Download the 8 bytes of the block at line 4"]);
  await page.click("#blocks .copy-message");
  await page.until("window.copied !== null");
  assert.equal(await page.evaluate("window.copied"), "copy me");
  await page.click("#blocks .copy-hex");
  await page.until(`window.copied.startsWith("00000000  63 6f 70 79")`);
});

describe("the layout", () => {
  async function sized(width, height, mobile) {
    const page = await openPage(browser);
    await page.send("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor: 1, mobile });
    const block = run(["--nopad", "-C", "72"], "a block\n").out.toString("latin1");
    await setField(page, "text", "Hi\n" + block);
    await page.until(`${text("read-status")} === "1 block."`);
    await page.evaluate(`document.querySelector("#blocks details").open = true`);
    await page.until(`document.querySelector("#blocks details pre").textContent !== ""`);
    return page;
  }

  test("on a phone nothing runs off the screen and nothing wraps apart", async () => {
    const page = await sized(360, 740, true);
    const found = await page.evaluate(`(() => {
      const box = (selector) => document.querySelector(selector).getBoundingClientRect();
      const sameRow = (a, b) => Math.abs(box(a).top + box(a).height / 2 - box(b).top - box(b).height / 2) < 8;
      // Text of a label that holds its control begins after the control.
      const besideControl = (id) => {
        const control = document.getElementById(id);
        const range = document.createRange();
        range.setStart(control.nextSibling, 0);
        range.setEndAfter(control.parentNode.lastChild);
        return [...range.getClientRects()].every((r) => r.width === 0 || r.left >= control.getBoundingClientRect().right);
      };
      const codes = [...document.querySelectorAll("main code")].filter((c) => c.textContent.includes("-"));
      const button = getComputedStyle(document.querySelector("#copy"));
      const picker = getComputedStyle(document.getElementById("file"), "::file-selector-button");
      return {
        overflow: document.documentElement.scrollWidth - innerWidth,
        hexInside: box("#blocks details pre").right <= innerWidth,
        colsWithInput: sameRow('label[for="cols"]', "#cols"),
        linesWithInput: sameRow('label[for="lines"]', "#lines"),
        labels: ["read-quoted", "pad-zeros", "sep"].filter((id) => !besideControl(id)),
        brokenCode: codes.filter((c) => c.getClientRects().length > 1).map((c) => c.textContent),
        picker: picker.borderRadius === button.borderRadius && picker.color === button.color,
      };
    })()`);
    assert.deepEqual(found, { overflow: 0, hexInside: true, colsWithInput: true, linesWithInput: true,
                              labels: [], brokenCode: [], picker: true });
  });

  test("a wide screen shows reading and making side by side", async () => {
    const page = await sized(1600, 900, false);
    const boxes = await page.evaluate(`["read", "make"].map((id) => {
      const box = document.getElementById(id).getBoundingClientRect();
      return { top: Math.round(box.top), left: box.left, right: box.right };
    })`);
    assert.equal(boxes[0].top, boxes[1].top);
    assert.ok(boxes[1].left >= boxes[0].right, JSON.stringify(boxes));
  });
});
