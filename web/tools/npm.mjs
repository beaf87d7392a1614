// Puts the npm package together: the ES module and its WebAssembly module
// as the page's build made them, their declarations, the package's README,
// the licence and those of the libraries the module holds, and
// package.json with the project's version.
//
//   node npm.mjs NPM-DIR PAGE-OUT-DIR LICENSE VERSION OUT-DIR
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [npmDir, pageOut, licence, version, outDir] = process.argv.slice(2);
// npm takes versions of three numbers.
const parts = version.split(".");
while (parts.length < 3) parts.push("0");

mkdirSync(outDir, { recursive: true });
for (const name of ["drimblesig.mjs", "drimblesig.wasm"]) copyFileSync(join(pageOut, name), join(outDir, name));
for (const name of ["drimblesig.d.ts", "README.md"]) copyFileSync(join(npmDir, name), join(outDir, name));
copyFileSync(licence, join(outDir, "LICENSE"));
// The module holds the libraries of web/vendor: their licences go with it.
const vendor = join(npmDir, "..", "vendor");
const notices = [
  ["postal-mime", "postal-mime/LICENSE.txt"],
  ["htmlparser2", "htmlparser2/LICENSE"],
  ["entities", "htmlparser2/node_modules/entities/LICENSE"],
].map(([name, file]) => `${name} (in drimblesig.mjs):\n\n${readFileSync(join(vendor, file), "utf8").trim()}\n`);
writeFileSync(join(outDir, "THIRD-PARTY-LICENSES"), notices.join("\n\n"));
const manifest = readFileSync(join(npmDir, "package.json.in"), "utf8").replace("@VERSION@", parts.join("."));
JSON.parse(manifest);
writeFileSync(join(outDir, "package.json"), manifest);
