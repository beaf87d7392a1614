// The extension in Debian's headless firefox-esr on the same web mail
// reader and mails as in chromium (roundcube.test.mjs): on the site turned
// always-on, each mail is only opened, and under each block the box shows
// what drimblesig-mail gives for that mail, byte for byte.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { missing, startWebmail, untilListed } from "./webmail.mjs";
import { Firefox, firefoxMissing } from "./firefox.mjs";
import { checkBoxes, shown, writeMails } from "./mailcases.mjs";

const lacking = [missing(), firefoxMissing(), process.env.DRIMBLESIG_MAIL_PROGRAM ? null : "drimblesig-mail"]
  .filter(Boolean).join(", ");
if (lacking) {
  console.log(`[  SKIPPED ] the extension's tests in Firefox need ${lacking}, not found`);
  process.exit(0);
}

let mailDir;
let mails;
let hostile;
let webmail;
let firefox;

before(async () => {
  mailDir = mkdtempSync(join(tmpdir(), "drimblesig-mails-"));
  ({ mails, hostile } = writeMails(join(mailDir, "Maildir")));
  webmail = await startWebmail(join(mailDir, "Maildir"));
  firefox = await Firefox.launch();
  await firefox.goto(webmail.url);
  await firefox.until(`!!document.querySelector("#rcmloginuser") && !!window.rcmail?.loaded`);
  await firefox.evaluate(`document.querySelector("#rcmloginuser").value = ${JSON.stringify(webmail.user)};
    document.querySelector("#rcmloginpwd").value = ${JSON.stringify(webmail.password)};
    document.querySelector("#rcmloginsubmit").click(); true`);
  await untilListed(firefox, mails.length, webmail);
  const uids = await firefox.evaluate(`Object.fromEntries([...document.querySelectorAll("#messagelist tbody tr")]
    .map((row) => [row.querySelector(".subject a").textContent,
                   atob(row.id.slice(6).replace(/-/g, "+").replace(/_/g, "/"))]))`);
  for (const mail of mails) mail.uid = uids[mail.subject];
});

after(async () => {
  await firefox?.close();
  await webmail?.stop();
  if (mailDir) rmSync(mailDir, { recursive: true, force: true });
});

test("each mail opened shows its blocks, and a hostile one inert", async () => {
  // The mail without a block last but one, so that the boxes of a mail
  // after it show that pages are still read.
  const found = mails.filter((m) => m.blocks.length);
  const order = [...found.slice(0, -1), ...mails.filter((m) => !m.blocks.length), ...found.slice(-1)];
  assert.equal(order.length, mails.length);
  for (const mail of order) {
    await firefox.goto(`${webmail.url}?_task=mail&_mbox=INBOX&_uid=${mail.uid}&_action=show`);
    await firefox.until(`!!document.querySelector("#messagebody")`);
    const before = await firefox.evaluate(`document.querySelector("#messagebody").textContent`);
    if (mail.blocks.length) {
      await firefox.until(`document.querySelectorAll("drimblesig-box").length === ${mail.blocks.length}`, 180);
    } else {
      // Nothing to wait for but time: the next mail's boxes come as late.
      await new Promise((done) => setTimeout(done, 1500));
    }
    checkBoxes(mail, await firefox.boxes());
    assert.equal(await firefox.evaluate(`document.querySelector("#messagebody").textContent`), before);
    if (mail.subject === "hostile") {
      const [box] = await firefox.boxes();
      assert.equal(box.message, shown(Buffer.from(hostile, "utf8")));
      await new Promise((done) => setTimeout(done, 500));
      assert.notEqual(await firefox.evaluate("document.title"), "attacked");
      assert.equal(await firefox.evaluate(`[...document.querySelectorAll("*")].filter((e) =>
        [...e.attributes].some((a) => a.value.includes("attacked"))).length`), 0);
    }
  }
  assert.equal(await firefox.evaluate("typeof window.drimblesigContent"), "undefined");
});
