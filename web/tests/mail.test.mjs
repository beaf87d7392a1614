// Stored mail in the page: mails written by Python's email package, each
// with blocks in one way that mail holds them (quoted-printable, base64,
// HTML alone, an alternative, a forwarded message, format=flowed, latin-1
// and UTF-16 parts, a quoted reply, prose that begins with the comment),
// given to the page as single files, as one mbox and as its gzip. The page
// must give exactly the blocks that drimblesig-mail --json gives for the
// same file: bytes, mail, headers, part, line, in its order.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Browser } from "./browser.mjs";
import { indexUrl, program, run } from "./support.mjs";

const mailProgram = join(dirname(program), "drimblesig-mail");
const here = dirname(fileURLToPath(import.meta.url));

let browser;
let folder;
let files;
before(async () => {
  browser = await Browser.launch();
  folder = mkdtempSync(join(tmpdir(), "drimblesig-web-mail-"));
  const layouts = [["--sep"], ["-L", "6", "--nopad"], ["--nopad"], ["-L", "5"], ["--nopad", "-L", "3"],
                   ["-C", "60"]];
  const blocks = layouts.map((args, i) => run(args, `message ${i} of the mails\n`).out.toString("latin1"));
  const made = spawnSync("python3", [join(here, "mails.py"), folder], { input: JSON.stringify(blocks) });
  assert.equal(made.status, 0, String(made.stderr));
  files = readdirSync(folder).sort();
});
after(async () => {
  await browser.close();
  rmSync(folder, { recursive: true, force: true });
});

// drimblesig-mail --json on the file, in the folder, as it writes it.
function mailJson(name, args = []) {
  const result = spawnSync(mailProgram, ["--json", ...args, name], { cwd: folder });
  assert.ok(result.status === 0 || result.status === 1, String(result.stderr));
  return result.stdout.toString("utf8");
}

// The records as drimblesig-mail --json has them, less the file's name and
// the first line of the message, which data holds.
function records(lines) {
  return lines.split("\n").filter(Boolean).map((line) => {
    const { source, text, ...record } = JSON.parse(line);
    return record;
  });
}

async function pageWith(name) {
  const page = await browser.newPage();
  await page.goto(indexUrl);
  await page.evaluate("drimblesig.ready.then(() => true)");
  await page.chooseFiles("#file", [join(folder, name)]);
  return page;
}

// decodeMail on the file chosen, its records with data in base64.
async function decodedInPage(page, options) {
  return page.evaluate(`drimblesig.decodeMail(document.getElementById("file").files[0],
                                               ${JSON.stringify(options)}).then((records) =>
    records.map(({ bytes, ...record }) => {
      let text = "";
      for (const b of bytes) text += String.fromCharCode(b);
      return { ...record, data: btoa(text) };
    }))`);
}

test("the mails written by Python hold what the page must find", () => {
  assert.ok(files.includes("all.mbox") && files.includes("all.mbox.gz") && files.length > 10);
  const all = records(mailJson("all.mbox"));
  const types = new Set(all.map((r) => r.content_type));
  assert.ok(types.has("text/html") && all.some((r) => r.part === "2.1"), JSON.stringify(all));
  assert.ok(records(mailJson("all.mbox", ["-Q"])).some((r) => r.quoted));
});

test("each mail as a single file, and the mbox and its gzip, give drimblesig-mail's blocks", async () => {
  for (const name of files) {
    const page = await pageWith(name);
    for (const [options, args] of [[{}, []], [{ quoted: true }, ["-Q"]], [{ allBlocks: true }, ["--all-blocks"]]]) {
      assert.deepEqual(await decodedInPage(page, options), records(mailJson(name, args)),
                       `${name} with ${JSON.stringify(options)}`);
    }
  }
});

// The page searches quoted lines too unless its box is cleared, as -Q does.
test("the page lists the blocks of a gzipped mbox dropped on it, and downloads drimblesig-mail --json -Q", async () => {
  const page = await browser.newPage();
  await page.goto(indexUrl);
  await page.evaluate("drimblesig.ready.then(() => true)");
  await page.dropFiles("#text", [join(folder, "all.mbox.gz")]);
  await page.until(`/blocks? in the mail of all\\.mbox\\.gz/.test(document.getElementById("read-status").textContent)`);
  const expected = records(mailJson("all.mbox.gz", ["-Q"]));
  const shown = await page.evaluate(`[...document.querySelectorAll("#blocks > li")].map((item) => ({
    where: item.querySelector(".where").textContent, from: item.querySelector(".from").textContent,
    subject: item.querySelector(".subject").textContent }))`);
  assert.deepEqual(shown, expected.map((r) => ({
    where: `Mail ${r.mail}, part ${r.part} (${r.content_type}), line ${r.line}` + (r.quoted ? " quoted" : ""),
    from: r.from ?? "-", subject: r.subject ?? "-" })));
  const saved = await page.evaluate(`new Promise((resolve) => {
    // The file is taken as it is handed to the browser, and not saved.
    URL.createObjectURL = (blob) => { blob.text().then(resolve); return "about:blank"; };
    HTMLAnchorElement.prototype.click = () => {};
    document.querySelector("#read-status button").click();
  })`);
  assert.equal(saved, mailJson("all.mbox.gz", ["-Q"]));
  assert.deepEqual(page.errors, []);
});
