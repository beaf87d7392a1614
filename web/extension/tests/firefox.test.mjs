// The extension in Debian's headless firefox-esr on the same web mail
// reader and mails as in chromium (roundcube.test.mjs): on the site turned
// always-on, each mail is only opened, and under each block the box shows
// what drimblesig-mail gives for that mail, byte for byte.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { Firefox, firefoxMissing } from "./firefox.mjs";
import { checkBoxes, mailsOnReader, shown, skipWithout } from "./mailcases.mjs";

skipWithout("in Firefox", firefoxMissing());

let mails;
let hostile;
let webmail;
let stopReader;
let firefox;

before(async () => {
  ({ mails, hostile, webmail, stop: stopReader } = await mailsOnReader(async () => {
    firefox = await Firefox.launch();
    return firefox;
  }));
});

after(async () => {
  await firefox?.close();
  await stopReader?.();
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
