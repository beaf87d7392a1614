// An mbox in a file is read by the workers in pieces, each cutting the
// mails that begin in it: the pieces give the mails that the cutter of a
// stream gives, each once, whole and in order, wherever their ends fall
// (inside a "From " line, at its line feed, in a mail larger than the cap);
// and the pool's records, numbered across the pieces, are those of the
// reading in one thread, in its order. The reader's modules are bundled as
// the page's are and run in Node.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { webcrypto } from "node:crypto";
import { bundled, randomFrom, run, webDir } from "./support.mjs";

async function reader() {
  return bundled('export { MailCutter, forEachMailBegunIn } from "../page/mail.js";\n' +
                 'export { makeDrimblesig } from "../page/core.js";\n' +
                 'export { decodeMail, decodeMailInPool, mailTexts, mailPrescan, scanPiece } ' +
                 'from "../page/decode_mail.js";\n');
}

const latin1 = (text) => Buffer.from(text, "latin1");

// An mbox whose lines come near a "From " line in every way: ">From ",
// "From" without its blank, "From " after a carriage return or inside a
// line, blank lines, lines of one byte; mails of a few bytes and long
// ones; the last line with or without its line feed, or a "From" cut short.
function mboxMaker(roll, block) {
  const pick = (...choices) => choices[roll(choices.length)];
  const line = () => pick("Hello,", "", "x", ">From the start", "From", "Fromage", " From here",
                          "said From you", "\r", "=\r", "-- ", "a line that runs on " + "and on ".repeat(roll(30)));
  return () => {
    const mails = [];
    for (let n = roll(12) + 1; n > 0; n--) {
      let mail = pick("From a@example.org Mon Jan  4 10:00:00 2027\n", "From \n", "From x\r\n");
      if (roll(4) > 0) mail += `From: a${mails.length}@example.org\nSubject: mail ${mails.length}\n\n`;
      for (let k = roll(3) === 0 ? roll(200) : roll(8); k > 0; k--) mail += line() + pick("\n", "\n", "\r\n");
      if (block && roll(3) === 0) mail += "-- \n" + block;
      mails.push(mail);
    }
    return latin1(mails.join("") + pick("", "", "last", "\nFrom", "\nFro", "\n"));
  };
}

// The mails of a whole mbox, plainly: each from its start to the next,
// the first cap bytes of it.
function cutWhole(bytes, cap) {
  const starts = [0];
  for (let at = bytes.indexOf("\nFrom "); at >= 0; at = bytes.indexOf("\nFrom ", at + 1)) starts.push(at + 1);
  return starts.map((start, i) => ({ number: i + 1, bytes: Buffer.from(bytes.subarray(start, Math.min(
    starts[i + 1] ?? bytes.length, start + cap))) }));
}

// The mails as the cutter of a stream gives them, fed in pieces of random
// sizes.
function cutInStream(MailCutter, bytes, cap, roll) {
  const mails = [];
  const cutter = new MailCutter((mail, number) => mails.push({ number, bytes: Buffer.from(mail) }), cap);
  for (let at = 0; at < bytes.length;) {
    const size = roll(3) === 0 ? roll(8) + 1 : roll(4000) + 1;
    cutter.take(bytes.subarray(at, at + size));
    at += size;
  }
  cutter.finish();
  return mails;
}

test("pieces of an mbox, and a stream of it, give every mail once, whole and in order, wherever they are cut",
     async () => {
  const { MailCutter, forEachMailBegunIn } = await reader();
  const roll = randomFrom(36);
  const make = mboxMaker(roll, "");
  let mails = 0;
  for (let i = 0; i < 60; i++) {
    const bytes = make();
    const blob = new Blob([bytes]);
    for (const cap of [1 << 20, 40]) {
      const expected = cutWhole(bytes, cap);
      assert.deepEqual(cutInStream(MailCutter, bytes, cap, roll), expected, `a stream, cap ${cap}`);
      for (const size of [1, 2, 4, 5, 6, 7, 13, 64, 333, 4096, bytes.length]) {
        // The last mail of a piece read on in reads of every size too.
        const firstRead = [1, 2, 5, 6, 97, 16 << 10][roll(6)];
        const got = [];
        for (let start = 0; start < bytes.length; start += size) {
          let index = 0;
          const count = await forEachMailBegunIn(blob, start, Math.min(bytes.length, start + size), (mail, at) => {
            assert.equal(at, ++index);
            got.push({ number: got.length + 1, bytes: Buffer.from(mail) });
          }, cap, firstRead);
          assert.equal(count, index);
        }
        assert.deepEqual(got, expected,
                         `pieces of ${size} bytes, reads of ${firstRead}, cap ${cap}, of:\n${bytes.toString("latin1")}`);
      }
    }
    mails += cutWhole(bytes, 1 << 20).length;
  }
  assert.ok(mails > 300, `${mails} mails`);
});

test("the pool's records of an mbox in pieces are those of one thread, numbered and ordered alike", async () => {
  const modules = await reader();
  const { decodeMail, decodeMailInPool, mailTexts, mailPrescan, scanPiece } = modules;
  const api = await modules.makeDrimblesig(readFileSync(join(webDir, "drimblesig.wasm")), webcrypto).ready;
  const block = run(["-L", "3", "--nopad"], "a message in a piece\n").out.toString("latin1");
  const roll = randomFrom(37);
  const make = mboxMaker(roll, block);
  const mbox = Buffer.concat(Array.from({ length: 40 }, make).map((box) => latin1(box.toString("latin1")
    .replace(/(last|\nFrom|\nFro)$/, "\n"))));
  // A pool of three that answers in any order, as workers do: each answer
  // waits a few turns of the event loop, not any time.
  const pool = {
    size: 3,
    cut: async (blob, start, end, settings) => {
      for (let turns = roll(4); turns > 0; turns--) await new Promise((done) => setImmediate(done));
      return scanPiece(blob, start, end, mailTexts(api, settings), mailPrescan(api, settings));
    },
  };
  for (const options of [{}, { quoted: true }]) {
    const expected = await decodeMail(api, new Blob([mbox]), options);
    assert.ok(expected.length > 40 && new Set(expected.map((r) => r.mail)).size > 40, `${expected.length} records`);
    for (const piece of [97, 4096, 1 << 20]) {
      const reads = [];
      const got = await decodeMailInPool(pool, new Blob([mbox]), { ...options, onProgress: (p) => reads.push(p) },
                                         piece);
      assert.deepEqual(got, expected, `pieces of ${piece} bytes`);
      assert.deepEqual(reads.at(-1), { read: mbox.length, total: mbox.length });
      assert.ok(reads.every((p, i) => i === 0 || p.read > reads[i - 1].read), "the progress only grows");
    }
    assert.deepEqual(await decodeMailInPool(pool, new Uint8Array(mbox), options, 4096), expected);
  }
});
