// The npm package as its users get it: npm pack in the build's npm folder,
// the tarball installed into an empty project, and the module used from
// Node, from a page and from a page's worker, with its declarations
// type-checking an example by tsc.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Browser } from "./browser.mjs";
import { run, serve } from "./support.mjs";

const npmDir = process.env.DRIMBLESIG_NPM_DIR;
// CMake skips this test where npm or tsc is missing.
const missing = ["npm", "tsc"].filter((tool) => spawnSync(tool, ["--version"]).status !== 0);

function sh(command, args, cwd) {
  const result = spawnSync(command, args, { cwd, encoding: "utf8" });
  assert.equal(result.status, 0, `${command} ${args.join(" ")}:\n${result.stdout}${result.stderr}`);
  return result.stdout;
}

let folder;
let project;
let tarball;
before(() => {
  if (missing.length) return;
  folder = mkdtempSync(join(tmpdir(), "drimblesig-npm-"));
  project = join(folder, "project");
  mkdirSync(project);
  const npm = ["--cache", join(folder, "cache"), "--offline", "--no-audit", "--no-fund", "--ignore-scripts"];
  tarball = sh("npm", ["pack", "--pack-destination", folder, ...npm], npmDir).trim().split("\n").pop();
  writeFileSync(join(project, "package.json"),
                JSON.stringify({ name: "trial", version: "1.0.0", private: true, type: "module" }));
  sh("npm", ["install", join(folder, tarball), ...npm], project);
});
after(() => folder && rmSync(folder, { recursive: true, force: true }));

const skip = missing.length ? `needs ${missing.join(" and ")}` : false;
const message = "Gr\u00fc\u00dfe aus K\u00f6ln\n";
const utf8 = (text) => Buffer.from(text).toString("latin1");
const programBlock = () => run(["-N", "-c", "caf\u00e9.tulk ", "-L", "3"], utf8(message)).out.toString();

test("the tarball holds the module, its codec, types, README and licences", { skip }, () => {
  assert.match(tarball, /^drimblesig-\d+\.\d+\.\d+\.tgz$/);
  const files = sh("tar", ["-tzf", join(folder, tarball)], folder).trim().split("\n").sort();
  assert.deepEqual(files, ["LICENSE", "README.md", "THIRD-PARTY-LICENSES", "drimblesig.d.ts", "drimblesig.mjs",
                           "drimblesig.wasm", "package.json"].map((name) => "package/" + name));
});

test("Node imports it, loads the codec from the file, and makes the programs' blocks", { skip }, () => {
  writeFileSync(join(project, "use.mjs"), `
    import { readFile } from "node:fs/promises";
    import drimblesig, { ready, encode, decode, capacity, create } from "drimblesig";
    await ready;
    const options = { comment: "caf\\u00e9.tulk ", lines: 3 };
    const block = encode(${JSON.stringify(message)}, { ...options, pad: "zeros" });
    const found = decode("mail\\n" + block, options);
    // The codec's bytes handed in, as a bundle does.
    const wasm = await readFile(new URL(import.meta.resolve("drimblesig/drimblesig.wasm")));
    const own = await create(wasm).ready;
    const failed = await create(Promise.reject(new Error("no file"))).ready.catch((e) => e.code);
    // Stored mail, a message in quoted-printable, read in Node.
    const qp = encode("in the mail\\n", { pad: "zeros" }).replace(/=/g, "=3D");
    const mail = "From: A <a@example.org>\\nSubject: qp\\nMIME-Version: 1.0\\n" +
      "Content-Type: text/plain; charset=utf-8\\nContent-Transfer-Encoding: quoted-printable\\n\\nHi\\n\\n" + qp;
    const [record] = await drimblesig.decodeMail(new TextEncoder().encode(mail));
    console.log(JSON.stringify({ block, capacity: capacity(options), same: drimblesig.encode === encode,
      line: found[0].line, text: drimblesig.messageText(found[0].bytes),
      random: own.encode("x\\n") !== own.encode("x\\n"), failed,
      mail: [record.subject, record.part, new TextDecoder().decode(record.bytes)] }));
  `);
  const out = JSON.parse(sh("node", ["use.mjs"], project));
  assert.deepEqual(out, { block: programBlock(), capacity: 167, same: true, line: 2,
                          text: message.trimEnd(), random: true, failed: "load", mail: ["qp", "1", "in the mail\n"] });
});

test("a program that hands in the codec's bytes is not ended by the module's own load", { skip }, () => {
  // The module beside it gone, as in a bundle.
  writeFileSync(join(project, "bundle.mjs"), `
    import { rename } from "node:fs/promises";
    const wasm = new URL(import.meta.resolve("drimblesig/drimblesig.wasm"));
    const bytes = await (await import("node:fs/promises")).readFile(wasm);
    await rename(wasm, wasm.pathname + ".moved");
    const { create, ready } = await import("drimblesig");
    const code = await ready.catch((e) => e.code);
    const codec = await create(bytes).ready;
    await rename(wasm.pathname + ".moved", wasm);
    console.log(code, codec.capacity());
  `);
  assert.equal(sh("node", ["bundle.mjs"], project), "load 222\n");
});

test("its declarations type-check an example, and reject wrong calls", { skip }, () => {
  writeFileSync(join(project, "tsconfig.json"), JSON.stringify({
    compilerOptions: { strict: true, noEmit: true, target: "es2022", module: "node16",
                       moduleResolution: "node16", lib: ["es2022"], types: [] },
    files: ["example.ts"] }));
  writeFileSync(join(project, "example.ts"), `
    import drimblesig, { ready, encode, decode, capacity, create, decodeMail, type Block, type DrimblesigError,
                         type MailBlock } from "drimblesig";
    export async function mail(bytes: Uint8Array): Promise<string | null> {
      const found: MailBlock[] = await decodeMail(bytes, { quoted: true, onProgress: ({ read }) => read });
      // @ts-expect-error: the mail's number is a number
      const wrong: string = found[0].mail;
      return found[0].subject ?? wrong;
    }
    export async function example(wasm: Uint8Array): Promise<string[]> {
      await ready;
      const block: string = encode("hello\\n", { lines: 3, pad: "zeros", sep: true });
      const blocks: Block[] = decode(new Uint8Array(10), { quoted: false, memoryLimit: 1 << 20 });
      const room: number = capacity({ cols: 64, comment: new Uint8Array([104]) });
      const other = await create(wasm).ready;
      try { other.encode("x", { cols: 3 }); } catch (e) { if ((e as DrimblesigError).code === "layout") return []; }
      // @ts-expect-error: a number is no message
      encode(42);
      // @ts-expect-error: padding is random or zeros
      encode("x", { pad: "ones" });
      // @ts-expect-error: a block's bytes are bytes
      const text: string = blocks[0].bytes;
      return [block, String(room), drimblesig.messageText(blocks[0].bytes), text];
    }
  `);
  sh("tsc", ["-p", "."], project);
  // Where the platform's own types are there, as in a page's project.
  const config = JSON.parse(readFileSync(join(project, "tsconfig.json"), "utf8"));
  config.compilerOptions.lib = ["es2022", "dom"];
  writeFileSync(join(project, "tsconfig.dom.json"), JSON.stringify(config));
  sh("tsc", ["-p", "tsconfig.dom.json"], project);
  // A wrong call the declarations do not know of fails.
  writeFileSync(join(project, "example.ts"), `import { encode } from "drimblesig"; encode("x", { colums: 3 });`);
  assert.notEqual(spawnSync("tsc", ["-p", "."], { cwd: project }).status, 0);
});

test("a page imports it by an import map, in the page and in a module worker", { skip }, async () => {
  writeFileSync(join(project, "page.html"), `<!doctype html><meta charset="utf-8">
    <script type="importmap">{ "imports": { "drimblesig": "./node_modules/drimblesig/drimblesig.mjs" } }</script>
    <script type="module">
      import { ready, encode, decode } from "drimblesig";
      await ready;
      const block = encode(${JSON.stringify(message)}, { comment: "caf\\u00e9.tulk ", lines: 3, pad: "zeros" });
      const worker = new Worker("./worker.mjs", { type: "module" });
      worker.onmessage = (event) => (window.result = { block, worker: event.data });
      worker.postMessage(block);
    </script>`);
  // Workers have no import maps: the worker names the file.
  writeFileSync(join(project, "worker.mjs"), `
    import { ready, decode } from "./node_modules/drimblesig/drimblesig.mjs";
    self.onmessage = async (event) => {
      await ready;
      const [found] = decode("x\\n" + event.data, { comment: "caf\\u00e9.tulk " });
      self.postMessage({ line: found.line, text: new TextDecoder().decode(found.bytes.subarray(0, 19)) });
    };`);
  const server = await serve(project);
  const browser = await Browser.launch();
  try {
    const page = await browser.newPage();
    await page.goto(server.url + "page.html");
    await page.until("window.result !== undefined");
    assert.deepEqual(await page.evaluate("window.result"),
                     { block: programBlock(), worker: { line: 2, text: message } });
    assert.deepEqual(page.errors, []);
  } finally {
    await browser.close();
    server.close();
  }
});
