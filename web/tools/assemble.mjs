// Puts the page together: index.html, one file that holds everything and
// opens from a file, and the same page as separate files for a server,
// beside the ES module drimblesig.mjs and the WebAssembly module. Each
// script is an entry module and every module it imports, put together by
// esbuild from the import graph: page.js (the page), worker.js (its worker),
// mail_worker.js (a worker of its pool that reads mail) and module.js (the
// ES module).
//
//   node assemble.mjs PAGE-DIR WASM OUT-DIR ESBUILD GROFF MANPAGE...
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync, copyFileSync } from "node:fs";
import { basename, join } from "node:path";

const [pageDir, wasmPath, outDir, esbuild, groff, ...manpages] = process.argv.slice(2);
const read = (name) => readFileSync(join(pageDir, name), "utf8");
const html = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const hash = (text) => "'sha256-" + createHash("sha256").update(text, "utf8").digest("base64") + "'";

// An inline script or style ends at the first "</" of its end tag.
function inline(text, what) {
  if (/<\/(script|style)/i.test(text)) throw new Error(what + " holds an end tag");
  return text;
}

// In a script, "<\/" is "</" wherever it stands (a string, a regular
// expression, a comment), and ends no tag.
const unclosing = (script) => script.replace(/<\/(script|style)/gi, "<\\/$1");

// The manual pages as the terminal shows them, without bold or underline.
function manual() {
  return manpages.map((page) => {
    const text = execFileSync(groff, ["-man", "-Tutf8", "-P-cbou", page],
                              { encoding: "utf8", env: { ...process.env, LC_ALL: "C.UTF-8" } });
    const name = basename(page).replace(/\.(\d)$/, "($1)");
    return `<details><summary>${html(name)}</summary>\n<pre>${html(text.trimEnd())}</pre></details>`;
  }).join("\n");
}

// Nothing is fetched from elsewhere, no form is sent, and the only scripts
// are the page's own.
function policy(scripts, styles, workers, connect) {
  return [
    "default-src 'none'",
    `script-src ${scripts} 'wasm-unsafe-eval'`,
    `style-src ${styles}`,
    `worker-src ${workers}`,
    `connect-src ${connect}`,
    "img-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join("; ");
}

function fill(template, values) {
  return template.replace(/@(POLICY|STYLE|SCRIPTS|MANUAL)@/g, (_, key) => values[key]);
}

// The entry module and all it imports as one script: an ES module, or a
// classic script that runs where it stands.
function bundle(entry, format) {
  return execFileSync(esbuild, [join(pageDir, entry), "--bundle", `--format=${format}`,
                                "--charset=utf8", "--log-level=warning"],
                      { encoding: "utf8", cwd: pageDir });
}

const css = read("page.css");
const template = read("page.html");
const wasm = readFileSync(wasmPath);
const manuals = manual();

mkdirSync(outDir, { recursive: true });
const write = (name, text) => writeFileSync(join(outDir, name), text);

// For a server: the files side by side.
copyFileSync(wasmPath, join(outDir, "drimblesig.wasm"));
write("page.js", bundle("page.js", "esm"));
write("page.css", css);
write("worker.js", bundle("worker.js", "esm"));
write("mail_worker.js", bundle("mail_worker.js", "esm"));
write("drimblesig.mjs", bundle("module.js", "esm"));
write("page.html", fill(template, {
  POLICY: policy("'self'", "'self'", "'self'", "'self'"),
  STYLE: '<link rel="stylesheet" href="page.css">',
  SCRIPTS: '<script type="module" src="page.js"></script>',
  MANUAL: manuals,
}));

// One file: the module in base64, the worker's script as text that the page
// hands to a worker of its own. The page's script comes last, so that the
// two before it are there when it runs.
const page = unclosing(bundle("page.js", "iife"));
const worker = unclosing(bundle("worker.js", "iife"));
const mailWorker = unclosing(bundle("mail_worker.js", "iife"));
write("index.html", fill(template, {
  POLICY: policy(hash(page), hash(css), "blob:", "'none'"),
  STYLE: `<style>${inline(css, "page.css")}</style>`,
  SCRIPTS: [
    `<script id="drimblesig-worker" type="text/plain">${inline(worker, "worker.js")}</script>`,
    `<script id="drimblesig-mail-worker" type="text/plain">${inline(mailWorker, "mail_worker.js")}</script>`,
    `<script id="drimblesig-wasm" type="application/octet-stream">${wasm.toString("base64")}</script>`,
    `<script>${inline(page, "page.js")}</script>`,
  ].join("\n"),
  MANUAL: manuals,
}));
