// A text file chosen in the page, or dropped on it, gives the blocks that
// drimblesig --decode gives for that file, as the page shows them: mails
// saved as text, which the page reads as it stands, since it does not
// begin as stored mail does.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Browser } from "./browser.mjs";
import { indexUrl, pseudoRandom, run } from "./support.mjs";

function block(args, message) {
  const result = run(args, message);
  assert.equal(result.status, 0, result.err);
  return result.out.toString("latin1");
}

// Mails as a mail reader stores them in an mbox: a block of each kind of
// layout, CR LF lines, a block made with a comment of its own that holds
// the marker word, and a reply that quotes one.
function mailbox() {
  const mail = (subject, body) =>
    `From alice@example.org Mon Jan  1 10:00:00 2024\nFrom: Alice <alice@example.org>\n` +
    `Subject: ${subject}\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n${body}\n`;
  const first = block(["--sep", "--nopad"], "meet me at noon\n");
  return "Saved from the mail reader, as text:\n\n" + mail("plain", "See you.\n\n" + first) +
    mail("random padding", "Hi\n" + block(["-L", "6", "-C", "64"], pseudoRandom(200, 7).toString("latin1"))) +
    mail("crlf", ("Line one\n" + block([], "crlf\n")).replace(/\n/g, "\r\n")) +
    mail("own comment", block(["-c", "https://tulk.example/x ", "--nopad"], "own comment\n")) +
    mail("reply", "Alice wrote:\n" + first.replace(/^(?=.)/gm, "> ") + "\nyes\n");
}

let browser;
let folder;
let file;
let expected;
before(async () => {
  browser = await Browser.launch();
  folder = mkdtempSync(join(tmpdir(), "drimblesig-web-"));
  file = join(folder, "saved.txt");
  writeFileSync(file, mailbox(), "latin1");
  expected = run(["--decode", file]);
  assert.equal(expected.status, 0, expected.err);
});
after(async () => {
  await browser.close();
  rmSync(folder, { recursive: true, force: true });
});

// The blocks as the page lists them: line, the quoted mark, and the bytes
// of the hex view.
async function shownBlocks(page) {
  await page.until(`/^\\d+ blocks? /.test(document.getElementById("read-status").textContent)`);
  return page.evaluate(`(async () => {
    const items = [...document.querySelectorAll("#blocks > li")];
    for (const item of items) item.querySelector("details").open = true;
    await new Promise((done) => setTimeout(done, 50));
    return items.map((item) => ({
      where: item.querySelector(".where").textContent,
      message: item.querySelector(".message").textContent,
      hex: item.querySelector("details pre").textContent.split("\\n")
        .map((line) => line.slice(10).replace(/ /g, "")).join(""),
    }));
  })()`);
}

// The lines that start a block, counted in the file.
function blockLines() {
  return mailbox().split("\n").flatMap((line, i) => {
    const start = /^(> )?(http:\/\/tulk\.sig |https:\/\/tulk\.example\/x )/.exec(line);
    return start ? ["Line " + (i + 1) + (start[1] ? " quoted" : "")] : [];
  });
}

function checkBlocks(blocks) {
  assert.deepEqual(blocks.map((b) => b.where), blockLines());
  assert.equal(blocks.length, 5);
  const unquoted = blocks.filter((b) => !b.where.includes("quoted"));
  assert.equal(unquoted.map((b) => b.hex).join(""), expected.out.toString("hex"));
  assert.deepEqual(blocks.map((b) => b.message).filter((m, i) => i !== 1),
                   ["meet me at noon", "crlf", "own comment", "meet me at noon"]);
}

test("a text chosen with the file button", async () => {
  const page = await browser.newPage();
  await page.goto(indexUrl);
  await page.chooseFiles("#file", [file]);
  checkBlocks(await shownBlocks(page));
  assert.match(await page.evaluate(`document.getElementById("read-status").textContent`),
               /^5 blocks in saved\.txt\.$/);
});

test("a text dropped on the page", async () => {
  const page = await browser.newPage();
  await page.goto(indexUrl);
  await page.dropFiles("#text", [file]);
  checkBlocks(await shownBlocks(page));
});
