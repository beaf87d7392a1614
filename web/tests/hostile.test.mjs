// A block whose message is made to attack the page that shows it: markup,
// script, control characters and characters that turn text around. It is
// shown as text, runs nothing and fetches nothing.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { Browser } from "./browser.mjs";
import { indexUrl, run } from "./support.mjs";

const attack = '<script>window.attacked = "script"</script>' +
  '<img src="http://127.0.0.1:9/x.png" onerror="window.attacked = \'img\'">' +
  "\x1b[2J\x07bell \u202eevil\u202c \u2066isolate\u2069 &amp;";
// The comment too: one word with the marker, which any decoder finds.
const comment = "<img/src=//x/tulk/onerror=attacked=1> ";

let browser;
before(async () => (browser = await Browser.launch()));
after(() => browser.close());

test("a hostile block is shown as inert text", async () => {
  const block = run(["-c", comment, "-C", "100", "-L", "6", "--nopad"], Buffer.from(attack + "\n").toString("latin1"));
  assert.equal(block.status, 0, block.err);
  const page = await browser.newPage();
  await page.goto(indexUrl);
  await page.evaluate("drimblesig.ready.then(() => true)");
  await page.click("#text");
  // Typed into the text field, as a paste puts it there.
  await page.type("Look at my signature:\n\n" + block.out.toString("latin1"));
  await page.until(`document.getElementById("read-status").textContent === "1 block."`);
  // Time for anything that would load or run.
  await new Promise((done) => setTimeout(done, 300));
  const shown = await page.evaluate(`(() => {
    const item = document.querySelector("#blocks > li");
    return {
      attacked: window.attacked ?? null,
      elements: [...item.querySelectorAll("*")].map((e) => e.tagName.toLowerCase()),
      message: item.querySelector(".message").textContent,
      comment: item.querySelector(".comment code").textContent,
    };
  })()`);
  assert.equal(shown.attacked, null);
  assert.deepEqual([...new Set(shown.elements)].sort(),
                   ["button", "code", "details", "p", "pre", "span", "summary"]);
  assert.equal(shown.message,
               attack.replace("\x1b", "U+001B").replace("\x07", "U+0007").replace("\u202e", "U+202E")
                 .replace("\u202c", "U+202C").replace("\u2066", "U+2066").replace("\u2069", "U+2069"));
  assert.equal(shown.comment, comment);
  assert.deepEqual(page.requests, [indexUrl]);
  assert.deepEqual(page.errors, []);
});
