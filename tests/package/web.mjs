// The installed page (drimblesig-web) opened from its file in Debian's
// headless chromium: a block that the installed drimblesig made, typed in,
// is read back, and the page fetched nothing but itself.
//   node tests/package/web.mjs [PAGE]
import { spawnSync } from "node:child_process";
import { pathToFileURL } from "node:url";
import { Browser } from "../../web/tests/browser.mjs";

const file = process.argv[2] ?? "/usr/share/drimblesig/web/index.html";
const url = pathToFileURL(file).href;
const message = "Gr\u00fc\u00dfe from the installed page";
const made = spawnSync("drimblesig", ["--nopad"], { input: message + "\n", encoding: "utf8" });
if (made.status !== 0) throw new Error("drimblesig failed: " + made.stderr);

const browser = await Browser.launch();
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.evaluate("drimblesig.ready.then(() => true)");
  await page.click("#text");
  await page.type("Hello,\n\n-- \n" + made.stdout);
  await page.until(`document.getElementById("read-status").textContent === "1 block."`);
  const shown = await page.evaluate(`document.querySelector("#blocks .message").textContent`);
  if (shown !== message) throw new Error(`the page shows ${JSON.stringify(shown)}`);
  if (page.requests.join() !== url) throw new Error("the page fetched " + page.requests.join(", "));
  if (page.errors.length) throw new Error("the page threw: " + JSON.stringify(page.errors));
  console.log("web: the installed page read the block from " + url);
} finally {
  await browser.close();
}
