// The page's blocks of quoted text are those of drimblesig-mail --quoted, on
// one table of replies: the same lines, the same quoted marks, the same
// bytes, in the same order. Both search every depth of quoting and drop a
// quoted block that repeats one found at its line.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { Browser } from "./browser.mjs";
import { decodeInPage, openPage, run } from "./support.mjs";

const mailProgram = process.env.DRIMBLESIG_MAIL_PROGRAM;

function block(args, message) {
  const result = run(args, message);
  assert.equal(result.status, 0, result.err);
  return result.out.toString("latin1");
}

// Each line of text with prefix before it.
const quote = (text, prefix = "> ") => text.replace(/^(?=.)/gm, prefix);

const own = block(["--nopad"], "own block\n");
const theirs = block(["--nopad", "-L", "3"], "their block\n");
const oneLine = block(["--nopad", "-L", "1", "-c", "tulk "], "one line\n");

// A reply's body, and the lines and quoted marks of the blocks both find.
const replies = [
  { name: "quoted once below the line that introduces it",
    body: "On Monday you wrote:\n" + quote(theirs), found: [[2, true]] },
  { name: "quoted twice, beside a block of its own",
    body: quote(quote(theirs)) + "\n" + own, found: [[1, true], [5, false]] },
  { name: "quoted deeper than the lines around it",
    body: "> You wrote:\n" + quote(quote(theirs)) + "> Right.\n", found: [[2, true]] },
  { name: "its own block, and the same block quoted in the reply to it",
    body: own + "\n" + quote(own), found: [[1, false], [6, true]] },
  // ">http://..." is one word that holds the marker word: a block of other
  // bytes, with a ">" in each line, and not the quoted one again.
  { name: "quote marks without a blank after them",
    body: quote(theirs, ">"), found: [[1, false], [1, true]] },
  { name: "quote marks with blanks before them, twice quoted",
    body: quote(quote(own, " >"), "  > "), found: [[1, true], [1, true]] },
  { name: "one line whose quote mark the unquoted search takes into its word",
    body: quote(oneLine, ">"), found: [[1, false]] },
  { name: "an unquoted line that ends the quoted block after its first line",
    body: quote(theirs).replace(/\n> /, "\n"), found: [[1, true]] },
];

// The blocks that drimblesig-mail finds in a mail of that body, as the page
// tells them.
function mailBlocks(body) {
  const mail = "From: someone@example.org\nSubject: reply\n\n" + body;
  const result = spawnSync(mailProgram, ["--quoted", "--all-blocks", "--json", "-j1", "-"],
                           { input: Buffer.from(mail, "latin1") });
  assert.ok(result.status === 0 || result.status === 1, result.stderr.toString());
  return result.stdout.toString().split("\n").filter((line) => line !== "")
    .map((line) => JSON.parse(line)).map((b) => ({ line: b.line, quoted: b.quoted, bytes: b.data }));
}

describe("quoted blocks of the page and of drimblesig-mail", () => {
  let browser;
  let page;
  before(async () => {
    browser = await Browser.launch();
    page = await openPage(browser);
  });
  after(() => browser.close());

  for (const reply of replies) {
    test(reply.name, async () => {
      const pages = (await decodeInPage(page, reply.body))
        .map((b) => ({ line: b.line, quoted: b.quoted, bytes: b.bytes }));
      assert.deepEqual(pages.map((b) => [b.line, b.quoted]), reply.found);
      assert.deepEqual(pages, mailBlocks(reply.body));
    });
  }
});
