// The test mails and what drimblesig-mail finds in them, for the tests in
// each browser.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { hexOf } from "./extension.mjs";
import { logIn, missing, rowUid, startWebmail, untilListed } from "./webmail.mjs";

const program = process.env.DRIMBLESIG_PROGRAM;
const mailProgram = process.env.DRIMBLESIG_MAIL_PROGRAM;
const python = process.env.DRIMBLESIG_PYTHON || "python3";

// The mails, each with the blocks that drimblesig-mail finds in it: one
// for each block however many parts show it.
export function writeMails(dir) {
  const made = spawnSync(python, [join(import.meta.dirname, "mails.py"), program, dir], { encoding: "utf8" });
  assert.equal(made.status, 0, made.stderr);
  const { mails, hostile } = JSON.parse(made.stdout);
  for (const mail of mails) {
    const found = spawnSync(mailProgram, ["-Q", "--json", mail.file], { encoding: "utf8" });
    assert.ok(found.status === 0 || found.status === 1, found.stderr);
    const seen = new Set();
    mail.blocks = found.stdout.split("\n").filter(Boolean).map((line) => JSON.parse(line)).filter((block) => {
      const key = block.quoted + block.data;
      return !seen.has(key) && seen.add(key);
    });
  }
  return { mails, hostile };
}

// Ends the test file as skipped where the web mail reader, the browser
// (what browserLacks names) or drimblesig-mail cannot be had.
export function skipWithout(where, browserLacks) {
  const lacking = [missing(), browserLacks, mailProgram ? null : "drimblesig-mail"].filter(Boolean).join(", ");
  if (lacking) {
    console.log(`[  SKIPPED ] the extension's tests ${where} need ${lacking}, not found`);
    process.exit(0);
  }
}

// The mails in a Maildir of their own on the web mail reader, and a page
// logged in to it whose list shows them all; each mail gets its IMAP uid
// from the list. openPage gives the page, of whichever browser the test
// drives. stop() ends the reader and removes the mails, once the test has
// closed its browser.
export async function mailsOnReader(openPage) {
  const dir = mkdtempSync(join(tmpdir(), "drimblesig-mails-"));
  let webmail;
  const stop = async () => {
    await webmail?.stop();
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const { mails, hostile } = writeMails(join(dir, "Maildir"));
    webmail = await startWebmail(join(dir, "Maildir"));
    const page = await openPage();
    await logIn(page, webmail);
    await untilListed(page, mails.length, webmail);
    const uids = await page.evaluate(`Object.fromEntries([...document.querySelectorAll("#messagelist tbody tr")]
      .map((row) => [row.querySelector(".subject a").textContent, ${rowUid("row")}]))`);
    for (const mail of mails) mail.uid = uids[mail.subject];
    return { mails, hostile, webmail, page, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

// The message as the box shows it: up to the first line end or NUL, with
// what would hide or reorder text as its code.
export function shown(bytes) {
  let end = bytes.findIndex((b) => b === 10 || b === 13 || b === 0);
  if (end < 0) end = bytes.length;
  return new TextDecoder().decode(bytes.subarray(0, end)).replace(
    /[\u0000-\u001f\u007f-\u009f\u061c\u200b-\u200f\u2028-\u202e\u2060-\u2069\ufeff]/gu,
    (c) => "U+" + c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0"));
}


// Each box against the block drimblesig-mail found, in order.
export function checkBoxes(mail, boxes) {
  assert.equal(boxes.length, mail.blocks.length, `${mail.subject}: the number of boxes`);
  boxes.forEach((box, i) => {
    const block = mail.blocks[i];
    const bytes = Buffer.from(block.data, "base64");
    assert.equal(box.hex, hexOf(bytes), `${mail.subject}: block ${i}'s bytes`);
    assert.equal(box.message, shown(bytes), `${mail.subject}: block ${i}'s message`);
    assert.equal(box.label, "drimblesig block" + (block.quoted ? ", quoted" : ""));
    assert.equal(box.mode, "closed");
    assert.equal(box.pageSees, null);
    assert.ok(box.shownAfterClick, "the hex is shown after its button is clicked");
    assert.ok(box.focusable, "the buttons are reached by keyboard");
  });
}
