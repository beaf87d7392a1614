// postal-mime as the page has it (web/vendor/postal-mime.patch): the
// content of base64, quoted-printable and 8bit parts of every size around
// its chunks' sizes is the bytes that were encoded, a base64 body's other
// characters are dropped, and header lines are read as UTF-8 or, where
// they are not, as Windows-1252; with keepContent, the content of a part
// not wanted is passed over. The module is bundled as the page's are
// and run in Node, whose Buffer and TextDecoder are the reference.
import { test } from "node:test";
import assert from "node:assert/strict";
import { bundled, pseudoRandom } from "./support.mjs";

async function postalMime() {
  return (await bundled('export { default } from "../vendor/postal-mime/dist/esm/postal-mime.js";\n')).default;
}

const latin1 = (text) => Buffer.from(text, "latin1");

async function parsed(PostalMime, mail) {
  const parser = new PostalMime({ attachmentEncoding: "arraybuffer" });
  await parser.parse(mail);
  return parser.root;
}

function quotedPrintable(bytes) {
  let out = "";
  let column = 0;
  for (const byte of bytes) {
    const plain = byte >= 33 && byte <= 126 && byte !== 61;
    const piece = plain ? String.fromCharCode(byte) : "=" + byte.toString(16).toUpperCase().padStart(2, "0");
    if (column + piece.length > 75) {
      out += "=\n";
      column = 0;
    }
    out += piece;
    column += piece.length;
  }
  return out;
}

test("a part's content is the bytes encoded, whatever its size", async () => {
  const PostalMime = await postalMime();
  const chunk = 4096;
  const sizes = [0, 1, 2, 3, 57, 58, chunk - 1, chunk, chunk + 1, 3 * chunk, 3 * chunk + 1, 7 * chunk + 5,
                 100 * 1024 - 1, 100 * 1024, 100 * 1024 + 1, 250 * 1024 + 3];
  for (const size of sizes) {
    const bytes = pseudoRandom(size, size + 1);
    // Printable lines, each with its line break, which 8bit keeps.
    const text = Array.from(bytes, (b) => String.fromCharCode((b % 95) + 32)).join("")
      .replace(/(.{70})/g, "$1\n") + (size ? "\n" : "");
    const cases = [
      ["base64", bytes, bytes.toString("base64").replace(/(.{76})/g, "$1\n") + "\n"],
      // Ended by a soft line break, so that no line break is content.
      ["quoted-printable", bytes, quotedPrintable(bytes) + "=\n"],
      ["8bit", latin1(text), text],
    ];
    for (const [encoding, expected, body] of cases) {
      const root = await parsed(PostalMime, latin1("Content-Type: application/octet-stream\n" +
        `Content-Transfer-Encoding: ${encoding}\n\n` + body));
      const content = Buffer.from(root.content ?? new ArrayBuffer(0));
      assert.ok(content.equals(expected), `${encoding}, ${size} bytes: ${content.length} bytes back`);
    }
  }
});

test("a base64 body keeps base64's characters alone, whatever bytes stand between them", async () => {
  const PostalMime = await postalMime();
  const bytes = pseudoRandom(3000, 7);
  const clean = bytes.toString("base64");
  let body = "";
  for (let i = 0; i < clean.length; i += 60) {
    body += clean.slice(i, i + 30) + " \xe9\xc3\xa9\t!\x80" + clean.slice(i + 30, i + 60) + "\xff\r\n";
  }
  const root = await parsed(PostalMime, latin1("Content-Transfer-Encoding: base64\n\n" + body));
  assert.ok(Buffer.from(root.content).equals(bytes));
  // A body of one line, longer than the pieces it is read in.
  const long = await parsed(PostalMime, latin1("Content-Transfer-Encoding: base64\n\n" +
                                               pseudoRandom(30000, 8).toString("base64") + "\n"));
  assert.ok(Buffer.from(long.content).equals(pseudoRandom(30000, 8)));
  // A unit padded on every line ends there; the next line starts a new one.
  const padded = await parsed(PostalMime, latin1("Content-Transfer-Encoding: base64\n\nQQ==\nQkM=\nRA==\n"));
  assert.equal(Buffer.from(padded.content).toString("latin1"), "ABCD");
});

test("header lines are read as UTF-8, or as Windows-1252 where they are not UTF-8", async () => {
  const PostalMime = await postalMime();
  const cases = [
    ["plain ASCII, with a tab\tand ~", "plain ASCII, with a tab\tand ~"],
    ["Gr\xc3\xbc\xc3\x9fe aus K\xc3\xb6ln", "Grüße aus Köln"],
    ["Gr\xfc\xdfe aus K\xf6ln \xe9", "Grüße aus Köln é"],
    ["\xef\xbb\xbfa BOM", "\ufeffa BOM"],
  ];
  for (const [raw, text] of cases) {
    const root = await parsed(PostalMime, latin1(`Subject: ${raw}\nX-Other: a\n\nbody\n`));
    assert.equal(root.headers.find((h) => h.key === "subject").value, text, JSON.stringify(raw));
  }
});

test("keepContent passes over the content of the parts it does not want, and keeps the others", async () => {
  const PostalMime = await postalMime();
  const bytes = pseudoRandom(5000, 9);
  const mail = latin1("Content-Type: multipart/mixed; boundary=b\n\npreamble\n" +
    "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" + bytes.toString("base64") + "\n" +
    "--b\nContent-Type: application/pdf\nContent-Transfer-Encoding: base64\n\n" + bytes.toString("base64") + "\n" +
    "--b\nContent-Type: message/rfc822\n\nSubject: inner\n\nhello\n--b--\n");
  const asked = [];
  const parser = new PostalMime({ attachmentEncoding: "arraybuffer",
                                  keepContent: (type) => (asked.push(type), !type.startsWith("application/")) });
  await parser.parse(mail);
  const [text, pdf, inner] = parser.root.childNodes;
  assert.deepEqual(asked, ["text/plain", "application/pdf", "message/rfc822"]);
  assert.ok(Buffer.from(text.content).equals(bytes));
  assert.equal(pdf.content.byteLength, 0);
  assert.equal(Buffer.from(inner.content).toString("latin1"), "Subject: inner\n\nhello");
  // Without the option every part is read.
  assert.ok(Buffer.from((await parsed(PostalMime, mail)).childNodes[1].content).equals(bytes));
});
