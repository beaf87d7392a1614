// Puts the browser extension together: one unpacked folder and one zip for
// each browser, from the one source in web/extension and the page's ES
// module with its WebAssembly beside it. The manifests differ only where
// the browsers do (the background's kind, Firefox's add-on id).
//
//   node extension.mjs SOURCE-DIR MODULE-DIR OUT-DIR VERSION LICENSE
import { deflateRawSync, deflateSync } from "node:zlib";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [sourceDir, moduleDir, outDir, version, license] = process.argv.slice(2);

const sources = ["background.js", "sites.js", "codec.js", "decoder.js", "content.js", "scan.js", "watch.js",
                 "popup.html", "popup.css", "popup.js", "options.html", "options.js"];
// Chromium's service worker makes no worker: its offscreen document does.
const chromiumSources = ["offscreen.html", "offscreen.js"];
// The page's module with the WebAssembly beside it, and whatever other
// modules of its folder it imports.
function moduleFiles() {
  const files = new Set(["drimblesig.mjs", "drimblesig.wasm"]);
  const pending = ["drimblesig.mjs"];
  while (pending.length) {
    const text = readFileSync(join(moduleDir, pending.pop()), "utf8");
    for (const [, name] of text.matchAll(/(?:from|import)\s*\(?\s*["']\.\/([\w.-]+)["']/g)) {
      if (!files.has(name)) {
        files.add(name);
        pending.push(name);
      }
    }
  }
  return [...files];
}
const modules = moduleFiles();
const iconSizes = [16, 32, 48, 128];

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The icon: a dark square with four rows of light dots, as a block's lines
// of digits look from afar.
function icon(size) {
  const rows = [];
  const cell = size / 8;
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(1 + 4 * size);
    for (let x = 0; x < size; x++) {
      const edge = Math.min(x, y, size - 1 - x, size - 1 - y) < size / 16;
      const cy = Math.floor(y / cell);
      const dot = cy >= 2 && cy <= 5 && (Math.floor(x / cell) + cy) % 2 === 0 && x >= cell && x < size - cell;
      const [r, g, b] = edge ? [0x3d, 0x7b, 0xe0] : dot ? [0xf4, 0xf6, 0xf8] : [0x23, 0x27, 0x2e];
      row.set([r, g, b, 255], 1 + 4 * x);
    }
    rows.push(row);
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header),
                        chunk("IDAT", deflateSync(Buffer.concat(rows))), chunk("IEND", Buffer.alloc(0))]);
}

// A zip of the files, deflated, with a fixed time so that a build gives the
// same bytes again.
function zip(files) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, data] of files) {
    const packed = deflateRawSync(data, { level: 9 });
    const nameBytes = Buffer.from(name, "utf8");
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6);
    local.writeUInt16LE(8, 8);
    local.writeUInt16LE(0, 10);
    local.writeUInt16LE(0x21, 12); // 1980-01-01
    local.writeUInt32LE(crc32(data), 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(0x0314, 4);
    central.writeUInt16LE(20, 6);
    local.copy(central, 8, 6, 30);
    central.writeUInt32LE(0o100644 * 0x10000, 38);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, packed);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(files.length, 8);
  end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

function manifestFor(browser) {
  const manifest = JSON.parse(readFileSync(join(sourceDir, "manifest.json"), "utf8").replace("@VERSION@", version));
  manifest.icons = Object.fromEntries(iconSizes.map((size) => [size, `icons/${size}.png`]));
  manifest.action.default_icon = manifest.icons;
  if (browser === "chromium") {
    manifest.background = { service_worker: "background.js", type: "module" };
    manifest.permissions.push("offscreen");
    manifest.minimum_chrome_version = "120";
    // No web page and no other extension may send it messages.
    manifest.externally_connectable = { ids: [] };
  } else {
    manifest.background = { scripts: ["background.js"], type: "module" };
    manifest.browser_specific_settings = {
      gecko: { id: "drimblesig@tulk.sig", strict_min_version: "128.0",
               data_collection_permissions: { required: ["none"] } },
    };
  }
  return JSON.stringify(manifest, null, 2) + "\n";
}

mkdirSync(outDir, { recursive: true });
for (const browser of ["chromium", "firefox"]) {
  const files = [["manifest.json", Buffer.from(manifestFor(browser))]];
  for (const name of [...sources, ...(browser === "chromium" ? chromiumSources : [])]) {
    files.push([name, readFileSync(join(sourceDir, name))]);
  }
  for (const name of modules) files.push([name, readFileSync(join(moduleDir, name))]);
  for (const size of iconSizes) files.push([`icons/${size}.png`, icon(size)]);
  files.push(["LICENSE", readFileSync(license)]);
  const folder = join(outDir, browser);
  rmSync(folder, { recursive: true, force: true });
  for (const [name, data] of files) {
    mkdirSync(join(folder, name, ".."), { recursive: true });
    writeFileSync(join(folder, name), data);
  }
  writeFileSync(join(outDir, `drimblesig-${browser}.zip`), zip(files));
}
