// The figures of bench/web: node web.mjs PROGRAM WEB-DIR WORK-DIR. Each
// time is the median of several runs, the page's and the program's taking
// turns.
import { spawnSync } from "node:child_process";
import { readFileSync, statSync } from "node:fs";
import { availableParallelism } from "node:os";
import { gzipSync } from "node:zlib";
import { dirname, join } from "node:path";
import { pathToFileURL } from "node:url";
import { Browser } from "../web/tests/browser.mjs";

const [program, webDir, work] = process.argv.slice(2);
const mailProgram = join(dirname(program), "drimblesig-mail");
const rounds = Number(process.env.BENCH_ROUNDS || 9);
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
const index = pathToFileURL(join(webDir, "index.html")).href;

function programTime(file) {
  const start = process.hrtime.bigint();
  const run = spawnSync(program, ["-d", file], { maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error(run.stderr.toString());
  return Number(process.hrtime.bigint() - start) / 1e6;
}

const browser = await Browser.launch();
const page = await browser.newPage();
await page.goto(index);
await page.evaluate("drimblesig.ready.then(() => true)");

// The text is handed to the page once; each round decodes it anew.
async function decodeFigures(name) {
  const file = join(work, name + ".txt");
  const bytes = readFileSync(file);
  await page.evaluate(`window.text = new Uint8Array(${bytes.length}); true`);
  for (let i = 0; i < bytes.length; i += 1 << 20) {
    const piece = bytes.subarray(i, i + (1 << 20)).toString("base64");
    await page.evaluate(`text.set(Uint8Array.from(atob("${piece}"), (c) => c.charCodeAt(0)), ${i}); true`);
  }
  const expect = readFileSync(join(work, name + ".expect"));
  const same = await page.evaluate(`(() => {
    const blocks = drimblesig.decode(text, { quoted: false });
    let size = 0; for (const b of blocks) size += b.bytes.length;
    const all = new Uint8Array(size); let at = 0;
    for (const b of blocks) { all.set(b.bytes, at); at += b.bytes.length; }
    let hash = 0; for (const b of all) hash = (Math.imul(hash, 31) + b) | 0;
    return { size, hash, blocks: blocks.length };
  })()`);
  let hash = 0;
  for (const b of expect) hash = (Math.imul(hash, 31) + b) | 0;
  const pageTimes = [];
  const quotedTimes = [];
  const programTimes = [];
  for (let r = 0; r < rounds; r++) {
    programTimes.push(programTime(file));
    pageTimes.push(await page.evaluate(`(() => { const t = performance.now();
      drimblesig.decode(text, { quoted: false }); return performance.now() - t; })()`));
    quotedTimes.push(await page.evaluate(`(() => { const t = performance.now();
      drimblesig.decode(text); return performance.now() - t; })()`));
  }
  const native = median(programTimes);
  return { name, bytes: bytes.length, blocks: same.blocks, matches: same.size === expect.length && same.hash === hash,
           native, page: median(pageTimes), quoted: median(quotedTimes) };
}

const hashOf = (bytes) => {
  let hash = 0;
  for (const b of bytes) hash = (Math.imul(hash, 31) + b) | 0;
  return hash;
};

// The mbox read from a file input of the bench's own (so that the page's
// own reading does not start too), taking turns with drimblesig-mail at its
// default -j; fewer rounds, as each takes seconds.
async function mboxFigures() {
  const file = join(work, "box.mbox");
  const expect = spawnSync(mailProgram, ["--raw", file], { maxBuffer: 1 << 30 }).stdout;
  await page.evaluate(`(() => { const input = document.createElement("input"); input.type = "file";
    input.id = "bench-file"; document.body.append(input); return true; })()`);
  await page.chooseFiles("#bench-file", [file]);
  const pageRun = () => page.evaluate(`(async () => {
    const t = performance.now();
    const records = await drimblesig.decodeMail(document.getElementById("bench-file").files[0]);
    const ms = performance.now() - t;
    let hash = 0, size = 0;
    for (const r of records) { size += r.bytes.length; for (const b of r.bytes) hash = (Math.imul(hash, 31) + b) | 0; }
    return { ms, hash, size, blocks: records.length };
  })()`);
  const native = [];
  const inPage = [];
  let last;
  for (let r = 0; r < Math.max(3, Math.ceil(rounds / 3)); r++) {
    const start = process.hrtime.bigint();
    const run = spawnSync(mailProgram, ["--raw", file], { maxBuffer: 1 << 30 });
    if (run.status !== 0) throw new Error(run.stderr.toString());
    native.push(Number(process.hrtime.bigint() - start) / 1e6);
    last = await pageRun();
    inPage.push(last.ms);
  }
  return { bytes: statSync(file).size, blocks: last.blocks, native: median(native), page: median(inPage),
           matches: last.size === expect.length && last.hash === hashOf(expect),
           workers: Math.min(16, availableParallelism()) };
}

// From the drop of a single .eml of 100 KB on the page to its blocks in
// the list; a fresh page each round.
async function emlShown() {
  const file = join(work, "single.eml");
  const times = [];
  for (let r = 0; r < rounds; r++) {
    const fresh = await browser.newPage();
    await fresh.goto(index);
    await fresh.evaluate("drimblesig.ready.then(() => true)");
    await fresh.evaluate(`window.shown = new Promise((done) => {
      let dropped = 0;
      document.addEventListener("drop", () => (dropped = performance.now()), true);
      new MutationObserver(() => {
        if (document.querySelector("#blocks .message")) done(performance.now() - dropped);
      }).observe(document.getElementById("blocks"), { childList: true });
    }); true`);
    await fresh.dropFiles("#text", [file]);
    times.push(await fresh.evaluate("shown"));
    await fresh.send("Page.close").catch(() => {});
  }
  return { bytes: statSync(file).size, shown: median(times) };
}

// From the navigation to the first message shown, the mail typed in as
// soon as the page has loaded; a fresh page each round.
async function firstMessage() {
  const mail = readFileSync(join(work, "mail.txt"), "latin1");
  const times = [];
  for (let r = 0; r < rounds; r++) {
    const fresh = await browser.newPage();
    await fresh.goto(index);
    await fresh.evaluate(`window.firstShown = new Promise((done) => new MutationObserver(() => {
      if (document.querySelector("#blocks .message")) done(performance.now()); })
      .observe(document.getElementById("blocks"), { childList: true })); true`);
    await fresh.evaluate(`document.getElementById("text").focus(); true`);
    await fresh.type(mail);
    times.push(await fresh.evaluate("firstShown"));
    await fresh.send("Page.close").catch(() => {});
  }
  return median(times);
}

const texts = [await decodeFigures("dense"), await decodeFigures("blocks")];
const first = await firstMessage();
const mbox = await mboxFigures();
const eml = await emlShown();
await browser.close();

const gz = (names) => names.reduce((sum, n) => sum + gzipSync(readFileSync(join(webDir, n)), { level: 9 }).length, 0);
const ms = (t) => t.toFixed(1) + " ms";
console.log("| figure | drimblesig | page | ratio | target |");
console.log("|---|---|---|---|---|");
for (const t of texts) {
  const what = `decode, ${(t.bytes / 1048576).toFixed(0)} MiB ${t.name} text, ${t.blocks} blocks` +
    (t.matches ? "" : " (BYTES DIFFER)");
  console.log(`| ${what} | ${ms(t.native)} | ${ms(t.page)} | ${(t.page / t.native).toFixed(2)} | at most 4 |`);
  console.log(`| the same, quoted blocks too | | ${ms(t.quoted)} | ${(t.quoted / t.native).toFixed(2)} | |`);
}
console.log(`| opening the page to the first message of a pasted mail | | ${ms(first)} | | under 300 ms |`);
console.log(`| ${(mbox.bytes / 2 ** 20).toFixed(0)} MiB mbox, ${mbox.blocks} blocks, drimblesig-mail --raw ` +
  `against decodeMail with ${mbox.workers} workers` + (mbox.matches ? "" : " (BYTES DIFFER)") +
  ` | ${ms(mbox.native)} | ${ms(mbox.page)} | ${(mbox.page / mbox.native).toFixed(2)} | at most 3 |`);
console.log(`| a ${(eml.bytes / 1000).toFixed(0)} KB .eml dropped on the page to its blocks shown | | ` +
  `${ms(eml.shown)} | | under 100 ms |`);
console.log(`| index.html, gzip -9 | | ${(gz(["index.html"]) / 1024).toFixed(1)} KiB | | under 150 KiB |`);
const served = ["page.html", "page.css", "page.js", "worker.js", "mail_worker.js", "drimblesig.wasm"];
console.log(`| ${served.join(", ")}, gzip -9 | | ${(gz(served) / 1024).toFixed(1)} KiB | | |`);
console.log(`| drimblesig.wasm, gzip -9 | | ${(gz(["drimblesig.wasm"]) / 1024).toFixed(1)} KiB | | |`);
