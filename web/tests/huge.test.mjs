// A mailbox of 2 GiB, made on the fly in the page as a stream (mails of a
// short text and a base64 attachment of 768 KiB, every fiftieth with a
// block of its own): decodeMail finds every block, the page's process
// holds less than the mailbox and does not grow with it, and the page
// answers a click while it reads.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { Browser } from "./browser.mjs";
import { indexUrl } from "./support.mjs";

let browser;
before(async () => {
  browser = await Browser.launch();
});
after(async () => {
  await browser.close();
});

// The resident memory of the browser's renderer processes, which run the
// page and its workers, in bytes.
function rendererMemory() {
  let total = 0;
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const command = readFileSync(`/proc/${pid}/cmdline`, "latin1");
      if (!command.includes("--type=renderer") || !command.includes(browser.profile)) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "latin1"));
      if (rss) total += Number(rss[1]) * 1024;
    } catch {
      // The process ended between the listing and the reading.
    }
  }
  return total;
}

test("a 2 GiB mailbox is read as a stream, in bounded memory, the page answering", async () => {
  const page = await browser.newPage();
  await page.goto(indexUrl);
  await page.evaluate("drimblesig.ready.then(() => true)");
  const size = 2 ** 31;
  await page.evaluate(`(() => {
    const encoder = new TextEncoder();
    const raw = new Uint8Array(768 * 1024);
    let x = 1;
    for (let i = 0; i < raw.length; i++) raw[i] = (x = (Math.imul(x, 1664525) + 1013904223) >>> 0) >>> 24;
    let text = "";
    for (let i = 0; i < raw.length; i += 8192) text += String.fromCharCode(...raw.subarray(i, i + 8192));
    const attachment = encoder.encode(btoa(text).replace(/.{76}/g, "$&\\n") + "\\n--b--\\n");
    window.seen = { read: 0, made: [], clickedWhileReading: null, done: false };
    document.getElementById("make-title").addEventListener("click",
      () => (seen.clickedWhileReading = !seen.done));
    let sent = 0;
    let n = 0;
    const stream = new ReadableStream({
      pull(controller) {
        if (sent >= ${size}) return controller.close();
        n++;
        let body = "Hello, mail " + n + ".\\n";
        if (n % 50 === 0) {
          seen.made.push("mail " + n);
          body += "\\n-- \\n" + drimblesig.encode("mail " + n + "\\n", { pad: "zeros" });
        }
        const head = encoder.encode("From someone@example.org Mon Jan  1 10:00:00 2024\\n" +
          "From: someone@example.org\\nSubject: mail " + n + "\\nMIME-Version: 1.0\\n" +
          "Content-Type: multipart/mixed; boundary=b\\n\\n--b\\nContent-Type: text/plain\\n\\n" + body +
          "--b\\nContent-Type: application/octet-stream\\nContent-Transfer-Encoding: base64\\n\\n");
        controller.enqueue(head);
        controller.enqueue(attachment);
        sent += head.length + attachment.length;
      },
    });
    window.reading = drimblesig.decodeMail(stream, { onProgress: ({ read }) => (seen.read = read) })
      .then((records) => {
        seen.done = true;
        return records.map((r) => drimblesig.messageText(r.bytes));
      });
    return true;
  })()`);
  const memory = [];
  const sampler = setInterval(() => memory.push(rendererMemory()), 250);
  try {
    await page.until(`seen.read > ${size / 2}`, 280);
    await page.click("#make-title");
    await page.until(`seen.done`, 280);
  } finally {
    clearInterval(sampler);
  }
  const found = await page.evaluate("reading");
  const made = await page.evaluate("seen.made");
  assert.ok(made.length >= 40, `${made.length} blocks made`);
  assert.deepEqual(found, made);
  assert.equal(await page.evaluate("seen.clickedWhileReading"), true);
  // Less than the mailbox (each worker holds a heap of its own), and no
  // more in the second half than in the first, give or take a little.
  const most = Math.max(...memory);
  console.log(`# renderers' memory at most ${(most / 2 ** 20).toFixed(0)} MiB in ${memory.length} samples`);
  const half = Math.floor(memory.length / 2);
  assert.ok(memory.length > 4 && most < size, `at most ${most} bytes`);
  assert.ok(Math.max(...memory.slice(half)) < Math.max(...memory.slice(0, half)) + 256 * 2 ** 20,
            `first half ${Math.max(...memory.slice(0, half))}, second ${Math.max(...memory.slice(half))}`);
  assert.deepEqual(page.errors, []);
});

test("an endless mailbox is read until its signal stops it, and the stream is cancelled", async () => {
  const page = await browser.newPage();
  await page.goto(indexUrl);
  await page.evaluate("drimblesig.ready.then(() => true)");
  const result = await page.evaluate(`(async () => {
    const mail = new TextEncoder().encode("From a@example.org Mon Jan  1 10:00:00 2024\\n" +
      "Subject: again\\n\\n" + "Prose of a mail that never ends.\\n".repeat(30000));
    let cancelled = false;
    const stream = new ReadableStream({
      pull(controller) { controller.enqueue(mail); },
      cancel() { cancelled = true; },
    });
    const stop = new AbortController();
    let read = 0;
    const reading = drimblesig.decodeMail(stream, { signal: stop.signal, onProgress: (p) => {
      read = p.read;
      if (read > 64 * 2 ** 20) stop.abort();
    } });
    const outcome = await reading.then(() => "resolved", (error) => error.name);
    await new Promise((done) => setTimeout(done, 100));
    return { outcome, cancelled, read };
  })()`);
  assert.equal(result.outcome, "AbortError");
  assert.equal(result.cancelled, true);
  assert.ok(result.read > 64 * 2 ** 20);
});
