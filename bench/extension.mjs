// The figures of bench/extension, in one run of headless chromium with the
// extension, the site 127.0.0.1 turned always-on:
// - on Roundcube, from the mail's DOM being in place in the reader's
//   preview frame to its first box, against the reader's own time from the
//   click on the mail to that DOM;
// - on a page of a thousand mails' text (a long thread view), the longest
//   task on the page's thread while the extension reads it and puts its
//   boxes in, against the task of the page's own innerText of the same
//   text, and the time to the last box.
// Each figure is the median of BENCH_ROUNDS runs (default 7).
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { logIn, rowUid, startWebmail } from "../web/extension/tests/webmail.mjs";
import { ExtensionBrowser } from "../web/extension/tests/extension.mjs";
import { serve } from "../web/tests/support.mjs";

const program = process.env.DRIMBLESIG_PROGRAM;
const rounds = Number(process.env.BENCH_ROUNDS || 7);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const work = mkdtempSync(join(tmpdir(), "drimblesig-bench-extension-"));

function block(message) {
  const made = spawnSync(program, [], { input: message + "\n" });
  if (made.status !== 0) throw new Error(made.stderr.toString());
  return made.stdout.toString("latin1").trimEnd();
}

// Mails of prose with a block at their end, in a Maildir of the reader.
function mails(count) {
  const dir = join(work, "Maildir");
  for (const sub of ["cur", "new", "tmp"]) spawnSync("mkdir", ["-p", join(dir, sub)]);
  const prose = "A line of a mail as people write it, one after another in the thread.\n".repeat(30);
  for (let i = 0; i < count; i++) {
    writeFileSync(join(dir, "new", `${i}.bench`), `From: ann@example.org\nTo: reader@example.org\n` +
      `Subject: mail ${i}\nDate: Sun, 1 Mar 2026 09:${String(i).padStart(2, "0")}:00 +0000\n` +
      `Message-ID: <bench-${i}@example.org>\n\n${prose}\n-- \n${block(`mail ${i}`)}\n`);
  }
  return dir;
}

// A thread view: each mail's text as a reader shows it, a <div> a line.
function threadPage(count) {
  const escape = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  const blocks = Array.from({ length: 20 }, (_, i) => block(`message ${i} of the thread`));
  const prose = "Some prose of the mail, as people write it, line after line of it.\n".repeat(40);
  const parts = [];
  for (let i = 0; i < count; i++) {
    const text = `From: someone${i}@example.org\n\n` + prose + "\n-- \n" + blocks[i % blocks.length];
    parts.push(`<article><h2>Mail ${i}</h2><div class="body">` +
               text.split("\n").map((line) => `<div>${escape(line) || "<br>"}</div>`).join("") + "</div></article>");
  }
  const dir = join(work, "thread");
  spawnSync("mkdir", ["-p", dir]);
  writeFileSync(join(dir, "thread.html"), `<!DOCTYPE html><html><head><meta charset="utf-8"><title>thread</title>
    </head><body>${parts.join("\n")}</body></html>`);
  return dir;
}

// Records, in every document from its start, when #messagebody and the
// first box appear, and the page's long tasks.
const recorder = `(() => {
  window.benchTimes = {};
  window.benchLongTaskEntries = [];
  new PerformanceObserver((list) => { for (const e of list.getEntries()) benchLongTaskEntries.push(e); })
    .observe({ type: "longtask", buffered: true });
  // From the page's load on, a message to itself after each other: the
  // longest wait between two is the longest task, under 50 ms as well.
  window.benchGap = 0;
  addEventListener("load", () => {
    const channel = new MessageChannel();
    let last = performance.now();
    channel.port1.onmessage = () => {
      const now = performance.now();
      benchGap = Math.max(benchGap, now - last);
      last = now;
      if (!window.benchStop) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
  });
  new MutationObserver(() => {
    const now = performance.now();
    if (!benchTimes.body && document.querySelector("#messagebody")) benchTimes.body = now;
    if (!benchTimes.box && document.querySelector("drimblesig-box")) benchTimes.box = now;
  }).observe(document, { childList: true, subtree: true });
})()`;

async function roundcubeFigures(browser) {
  const count = rounds + 1;
  const webmail = await startWebmail(mails(count));
  try {
    const page = await browser.newPage();
    await page.send("Page.addScriptToEvaluateOnNewDocument", { source: recorder });
    await logIn(page, webmail);
    await browser.background.evaluate(`drimblesigHandlers.addSite(${JSON.stringify(webmail.url.slice(0, -1))})
      .then(() => true)`);
    await page.goto(`${webmail.url}?_task=mail&_mbox=INBOX`);
    await page.until(`document.querySelectorAll("#messagelist tbody tr").length === ${count}`);
    const toBox = [];
    const toBody = [];
    for (let i = 0; i < count; i++) {
      const uid = await page.evaluate(rowUid(`document.querySelector("#messagelist tbody tr:nth-child(${i + 1})")`));
      const clicked = await page.evaluate("performance.timeOrigin + performance.now()");
      await page.click(`#messagelist tbody tr:nth-child(${i + 1}) td.subject`);
      await page.until(`(() => { const w = document.querySelector("#messagecontframe")?.contentWindow;
        return !!w && w.location.search.includes("_uid=${uid}&") && !!w.benchTimes?.box; })()`, 30);
      const times = await page.evaluate(`(() => { const w = document.querySelector("#messagecontframe").contentWindow;
        return { origin: w.performance.timeOrigin, ...w.benchTimes }; })()`);
      // The first mail warms the extension's worker up; it is not counted.
      if (i === 0) continue;
      toBox.push(times.box - times.body);
      toBody.push(times.origin + times.body - clicked);
    }
    await page.send("Page.close").catch(() => {});
    return { toBox: median(toBox), worst: Math.max(...toBox), toBody: median(toBody) };
  } finally {
    await webmail.stop();
  }
}

async function threadFigures(browser) {
  const count = 1000;
  const server = await serve(threadPage(count));
  try {
    await browser.background.evaluate(`drimblesigHandlers.addSite(${JSON.stringify(server.url.slice(0, -1))})
      .then(() => true)`);
    const longest = [];
    const reference = [];
    const load = [];
    const gaps = [];
    const plainGaps = [];
    const toLast = [];
    let size = 0;
    for (let r = 0; r < rounds; r++) {
      const page = await browser.newPage();
      await page.send("Page.addScriptToEvaluateOnNewDocument", { source: recorder });
      await page.goto(server.url + "thread.html");
      await page.until(`document.querySelectorAll("drimblesig-box").length === ${count}`, 120);
      await page.evaluate("window.benchStop = true");
      // The tasks after the page's own load, when the extension starts.
      const figures = await page.evaluate(`new Promise((done) => setTimeout(() => {
        const loaded = performance.getEntriesByType("navigation")[0].loadEventEnd;
        const longest = (tasks) => Math.max(0, ...tasks.map((e) => e.duration));
        done({ last: performance.now(), longest: longest(benchLongTaskEntries.filter((e) => e.startTime >= loaded)),
          gap: benchGap,
          load: longest(benchLongTaskEntries.filter((e) => e.startTime < loaded)),
          size: document.body.textContent.length });
      }, 200))`);
      // The reference: the same page where the extension does not run
      // (localhost is not the site turned always-on), as long after its load.
      const plain = await browser.newPage();
      await plain.send("Page.addScriptToEvaluateOnNewDocument", { source: recorder });
      await plain.goto(server.url.replace("127.0.0.1", "localhost") + "thread.html");
      await new Promise((done) => setTimeout(done, figures.last));
      plainGaps.push(await plain.evaluate("window.benchStop = true, benchGap"));
      await plain.send("Page.close").catch(() => {});
      // The page's own reading of all its text at once.
      const own = await page.evaluate(`(() => { const t = performance.now(); const text = document.body.innerText;
        return { task: performance.now() - t, length: text.length }; })()`);
      longest.push(figures.longest);
      load.push(figures.load);
      gaps.push(figures.gap);
      reference.push(own.task);
      toLast.push(figures.last);
      size = figures.size;
      await page.send("Page.close").catch(() => {});
    }
    return { longest: median(longest), worst: Math.max(...longest), reference: median(reference),
             toLast: median(toLast), load: median(load), gap: median(gaps), plainGap: median(plainGaps), size };
  } finally {
    server.close();
  }
}

const browser = await ExtensionBrowser.launch();
let mail;
let thread;
try {
  mail = await roundcubeFigures(browser);
  thread = await threadFigures(browser);
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
const ms = (t) => t.toFixed(1) + " ms";
console.log("| figure | extension | reference | target |");
console.log("|---|---|---|---|");
console.log(`| Roundcube: the mail's DOM in place to its box (median; worst) | ${ms(mail.toBox)}; ${ms(mail.worst)} | ` +
            `the click to the mail's DOM: ${ms(mail.toBody)} | under 200 ms |`);
console.log(`| ${thread.size >> 20 ? (thread.size / 1048576).toFixed(1) + " MiB" : (thread.size >> 10) + " KiB"} ` +
            `thread of 1,000 mails, while scanned: tasks over 50 ms (longest, worst run); the longest wait ` +
            `of the page's thread (median) | ${thread.worst ? ms(thread.worst) : "none"}; ${ms(thread.gap)} | ` +
            `without the extension: the longest wait ${ms(thread.plainGap)}; the page's own innerText, ` +
            `one task: ${ms(thread.reference)} | none over 50 ms |`);
console.log(`| the same: loaded to the 1,000th box | ${ms(thread.toLast)} | ` +
            `the longest task of the page's own load: ${ms(thread.load)} | |`);
