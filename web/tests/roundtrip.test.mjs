// The page against drimblesig, both ways, on a table of layouts: the page's
// blocks are the program's byte for byte, each decodes what the other
// made to the same bytes, and both tell the same capacity.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Browser } from "./browser.mjs";
import { decodeInPage, openPage, pseudoRandom, run } from "./support.mjs";

// args for drimblesig, the same as options for the page, a message length.
const layouts = [
  { name: "default", args: [], options: {}, size: 13 },
  { name: "one line of 19", args: ["-L", "1", "-C", "19"], options: { lines: 1, cols: 19 }, size: 1 },
  { name: "a comment of its own", args: ["-c", "https://tulk.example/ann "],
    options: { comment: "https://tulk.example/ann " }, size: 100 },
  { name: "a separator", args: ["--sep"], options: { sep: true }, size: 40 },
  { name: "1,000 lines", args: ["-L", "1000"], options: { lines: 1000 }, size: 50000 },
  { name: "wide and short", args: ["-C", "2048", "-L", "2"], options: { cols: 2048, lines: 2 }, size: 3000 },
];

let browser;
let page;
before(async () => {
  browser = await Browser.launch();
  page = await openPage(browser);
});
after(() => browser.close());

function pageEncode(message, options) {
  const b64 = message.toString("base64");
  return page.evaluate(`drimblesig.encode(fromBase64("${b64}"), ${JSON.stringify(options)})`);
}

async function sameBlocks(text, what, options = {}) {
  const program = run(["-d"], text);
  assert.equal(program.status, 0, program.err);
  const blocks = await decodeInPage(page, text, options);
  assert.equal(blocks.length, 1, what);
  assert.equal(blocks[0].refused, false, what);
  assert.equal(Buffer.from(blocks[0].bytes, "base64").toString("hex"), program.out.toString("hex"), what);
  return blocks[0];
}

describe("blocks of the page and of drimblesig", () => {
  for (const layout of layouts) {
    test(layout.name, async () => {
      const message = pseudoRandom(layout.size, layout.size);
      const args = layout.args;
      const decodeArgs = args.filter((a, i) => a === "-c" || args[i - 1] === "-c");

      const unpadded = await pageEncode(message, { ...layout.options, pad: "zeros" });
      const programs = run([...args, "--nopad"], message.toString("latin1"));
      assert.equal(programs.status, 0, programs.err);
      assert.equal(unpadded, programs.out.toString("latin1"), "--nopad blocks");

      // Random padding: each decodes the other's block alike.
      const padded = await pageEncode(message, layout.options);
      assert.notEqual(padded, unpadded);
      const ownRun = run(["-d", ...decodeArgs], padded);
      assert.equal(ownRun.out.subarray(0, message.length).toString("hex"), message.toString("hex"));
      const programBlock = run(args, message.toString("latin1")).out.toString("latin1");
      for (const [text, what] of [[padded, "the page's"], [programBlock, "drimblesig's"]]) {
        const program = run(["-d", ...decodeArgs], text);
        const blocks = await decodeInPage(page, text, { comment: layout.options.comment });
        assert.equal(blocks.length, 1, what);
        assert.equal(Buffer.from(blocks[0].bytes, "base64").toString("hex"),
                     program.out.toString("hex"), what);
      }

      const max = run([...args, "--max"], "");
      assert.equal(await page.evaluate(`drimblesig.capacity(${JSON.stringify(layout.options)})`),
                   Number(max.err.trim()));
    });
  }

  test("CR LF lines decode as LF lines", async () => {
    const block = run(["-L", "6"], pseudoRandom(300).toString("latin1")).out.toString("latin1");
    const text = "Subject: hi\r\n\r\nsome text\r\n" + block.replace(/\n/g, "\r\n") + "bye\r\n";
    await sameBlocks(text, "CR LF");
  });

  test("a block quoted in a reply is found and marked, and only when asked", async () => {
    const block = run(["--nopad"], "quoted message\n").out.toString("latin1");
    const quoted = "On Monday you wrote:\n" + block.replace(/^/gm, "> ").replace(/> $/, "");
    const found = await sameBlocks(quoted.replace(/^> /gm, ""), "unquoted");
    const blocks = await decodeInPage(page, quoted);
    assert.deepEqual(blocks, [{ ...found, quoted: true }]);
    assert.deepEqual(await decodeInPage(page, quoted, { quoted: false }), []);
    // Twice quoted, beside a block of its own: both, in text order.
    const own = run(["--nopad"], "own\n").out.toString("latin1");
    const both = await decodeInPage(page, ">> " + block.replace(/\n(?!$)/g, "\n>> ") + "\n" + own);
    assert.deepEqual(both.map((b) => [b.line, b.quoted]), [[1, true], [6, false]]);
  });

  test("a message too long for the layout fails as drimblesig does", async () => {
    const message = pseudoRandom(223);
    const program = run([], message.toString("latin1"));
    assert.equal(program.status, 1);
    const error = await page.evaluate(`(() => {
      try { drimblesig.encode(fromBase64("${message.toString("base64")}")); return "none"; }
      catch (e) { return e.message; } })()`);
    assert.equal("drimblesig: " + error + "\n", program.err);
  });

  test("strings are UTF-8 text everywhere, as the programs take them", async () => {
    // A comment with characters from U+0080 to U+00FF: its UTF-8 bytes make
    // the block, fill the line and count against its room.
    const comment = "caf\u00e9.tulk ";
    const message = "Gr\u00fc\u00dfe aus K\u00f6ln\n";
    const utf8 = (text) => Buffer.from(text).toString("latin1");
    // Arguments go to the program as UTF-8, its input as these bytes.
    const args = ["-N", "-c", comment, "-L", "3"];
    const options = { comment, lines: 3 };
    const programs = run(args, utf8(message)).out;
    const made = await page.evaluate(
      `drimblesig.encode(${JSON.stringify(message)}, ${JSON.stringify({ ...options, pad: "zeros" })})`);
    assert.equal(Buffer.from(made).toString("hex"), programs.toString("hex"));
    assert.equal(run(["-d", "-c", comment], utf8(made)).out.toString(), message);
    assert.equal(await page.evaluate(`drimblesig.capacity(${JSON.stringify(options)})`),
                 Number(run([...args, "--max"], "").err.trim()));
    // The program's block pasted as text and given as the file's bytes:
    // the same block, found on the same line.
    const text = "Gr\u00fc\u00dfe\n" + programs.toString();
    const pasted = await page.evaluate(`blocksOf(drimblesig.decode(${JSON.stringify(text)}, { comment: ${JSON.stringify(comment)} }))`);
    const chosen = await decodeInPage(page, utf8(text), { comment });
    assert.deepEqual(pasted, chosen);
    assert.equal(pasted.length, 1);
    assert.equal(pasted[0].line, 2);
    assert.equal(pasted[0].comment, comment);
    assert.equal(Buffer.from(pasted[0].bytes, "base64").subarray(0, 19).toString(), message);
  });

  test("errors carry a code beside the filter's words", async () => {
    const failures = await page.evaluate(`(() => {
      const cases = {
        "too-long": () => drimblesig.encode(new Uint8Array(223)),
        layout: () => drimblesig.encode("x", { cols: 10 }),
        number: () => drimblesig.capacity({ lines: 2.5 }),
        option: () => drimblesig.encode("x", { pad: "none" }),
        input: () => drimblesig.decode(42),
      };
      return Object.entries(cases).map(([want, call]) => {
        try { call(); return [want, "no error"]; } catch (e) { return [want, e.code, e.message]; }
      });
    })()`);
    const words = { "too-long": "message too long", layout: "internal error", number: "invalid number",
                    option: 'pad is "random" or "zeros"', input: "a string or a Uint8Array is needed" };
    assert.deepEqual(failures, Object.entries(words).map(([code, text]) => [code, code, text]));
    // The filter says the same for columns that leave no room after the comment.
    assert.equal(run(["-C", "10"], "x").err, "drimblesig: internal error\n");
  });

  test("a block too large for the memory allowed is refused, and the next one is found", async () => {
    const big = run(["-L", "100"], "big\n").out.toString("latin1");
    const small = run(["--nopad"], "small\n").out.toString("latin1");
    const blocks = await decodeInPage(page, big + "\n" + small, { memoryLimit: 4000 });
    assert.deepEqual(blocks.map((b) => [b.line, b.refused, b.bytes]),
                     [[1, true, ""], [102, false, Buffer.from("small\n").toString("base64")]]);
  });
});
