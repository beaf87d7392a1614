// What the browser tests share: the program to compare with, the page to
// open, a page's helpers for bytes, and a static server for the files.
import { spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const program = process.env.DRIMBLESIG_PROGRAM;
export const webDir = process.env.DRIMBLESIG_WEB_DIR;
if (!program || !webDir) throw new Error("DRIMBLESIG_PROGRAM and DRIMBLESIG_WEB_DIR must be set");
// Without the page every test would fail far from the cause.
const unbuilt = ["index.html", "page.html", "drimblesig.mjs", "drimblesig.wasm"]
  .map((name) => join(webDir, name)).filter((path) => !existsSync(path));
if (unbuilt.length) {
  throw new Error(`the web page is not built: no ${unbuilt.join(", ")}; ` +
                  `cmake --build ${dirname(webDir)} --target web builds it`);
}
export const indexUrl = pathToFileURL(join(webDir, "index.html")).href;

// drimblesig with these arguments and this standard input.
export function run(args, input = "") {
  const result = spawnSync(program, args, { argv0: "drimblesig", input: Buffer.from(input, "latin1"), maxBuffer: 1 << 30 });
  return { status: result.status, out: result.stdout, err: result.stderr.toString("latin1") };
}

// The page's modules that entry (a module's text, its imports relative to
// this folder) exports, bundled as the page's are, for Node.
export async function bundled(entry) {
  const here = dirname(fileURLToPath(import.meta.url));
  const made = spawnSync("esbuild", ["--bundle", "--format=esm", "--platform=neutral", "--loader=js"],
                         { cwd: here, input: entry, maxBuffer: 1 << 26 });
  if (made.status !== 0) throw new Error("esbuild: " + String(made.stderr));
  const folder = mkdtempSync(join(tmpdir(), "drimblesig-bundle-"));
  try {
    writeFileSync(join(folder, "bundle.mjs"), made.stdout);
    return await import(pathToFileURL(join(folder, "bundle.mjs")).href);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// Random numbers below n, roll(n), that are the same in every run.
export function randomFrom(seed) {
  let x = seed >>> 0;
  return (n) => {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    return Math.floor((x / 2 ** 32) * n);
  };
}

// Bytes that look random and are the same in every run.
export function pseudoRandom(count, seed = 1) {
  const out = Buffer.alloc(count);
  let x = seed >>> 0;
  for (let i = 0; i < count; i++) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

// Defined in the page for the tests: base64 in and out of it.
export const pageHelpers = `
  window.fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  window.toBase64 = (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return btoa(text);
  };
  window.blocksOf = (blocks) => blocks.map((b) =>
    ({ line: b.line, quoted: b.quoted, refused: b.refused, comment: b.comment, bytes: toBase64(b.bytes) }));
  true`;

export async function openPage(browser, url = indexUrl) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.evaluate("drimblesig.ready.then(() => true)");
  await page.evaluate(pageHelpers);
  return page;
}

// A text (a string of bytes, one unit each) decoded in the page.
export async function decodeInPage(page, text, options = {}) {
  const b64 = Buffer.from(text, "latin1").toString("base64");
  return page.evaluate(`blocksOf(drimblesig.decode(fromBase64("${b64}"), ${JSON.stringify(options)}))`);
}

// Serves the folder on the loopback address until closed.
export async function serve(folder) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript",
                  ".css": "text/css", ".wasm": "application/wasm" };
  const server = createServer(async (request, response) => {
    const path = resolve(folder, "." + new URL(request.url, "http://x").pathname);
    try {
      if (!path.startsWith(resolve(folder))) throw new Error("outside");
      const body = await readFile(path);
      response.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// A mailbox of about size bytes: mails of prose, most with a block at their
// end, of twenty messages made by drimblesig; with long, every fifth block
// has a thousand lines. Gives the text and the messages of its blocks in
// order.
export function largeMailbox(size, long) {
  const made = [];
  for (let i = 0; i < 20; i++) {
    const message = `message ${i} of the mailbox\n`;
    const args = long && i % 5 === 4 ? ["-L", "1000"] : i % 2 ? ["--nopad"] : [];
    made.push({ message: message.trimEnd(), block: run(args, message).out.toString("latin1") });
  }
  const prose = "Some prose of the mail, as people write it, line after line of it.\n".repeat(200);
  const parts = [];
  const messages = [];
  let length = 0;
  for (let n = 0; length < size; n++) {
    const { message, block } = made[n % made.length];
    const withBlock = n % 10 !== 9;
    const mail = `From someone@example.org Mon Jan  1 10:00:00 2024\nSubject: mail ${n}\n\n` +
      prose + (withBlock ? "\n-- \n" + block : "") + "\n";
    if (withBlock) messages.push(message);
    parts.push(mail);
    length += mail.length;
  }
  return { text: parts.join(""), messages };
}
