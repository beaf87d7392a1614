// The mail reader's pre-scan (the mail program's rule, in the codec): each
// generated mail read with it and without it gives the same records, so a
// mail it passes over is one in which the full read finds no block. The
// mails hide a block, or pieces of its first line, in every way the reader
// undoes: transfer encodings, charsets, format=flowed with DelSp, HTML
// markup and references, forwarded messages, carriage returns, headers in
// any case and folded. The reader's modules are bundled as the page's are
// and run in Node, whose WebAssembly is chromium's.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { webcrypto } from "node:crypto";
import { bundled, randomFrom, run, webDir } from "./support.mjs";

async function reader() {
  const modules = await bundled('export { scanMail } from "../page/mail.js";\n' +
                                'export { makeDrimblesig } from "../page/core.js";\n' +
                                'export { mailPrescan, mailTexts } from "../page/decode_mail.js";\n');
  const api = await modules.makeDrimblesig(readFileSync(join(webDir, "drimblesig.wasm")), webcrypto).ready;
  return { ...modules, api };
}

const latin1 = (text) => Buffer.from(text, "latin1");

// A mail maker: roll(n) a random number below n.
function mailMaker(roll, block) {
  const pick = (...choices) => choices[roll(choices.length)];
  const anyCase = (name) => pick(name, name, name.toUpperCase(), name.toLowerCase(),
                                 [...name].map((c) => (roll(2) ? c.toUpperCase() : c.toLowerCase())).join(""));
  const fold = () => pick(" ", " ", "\n ", "\n\t", " (a comment) ");
  const firstLine = block.slice(0, block.indexOf("\n") + 1);
  const content = () => "Hello,\nsee you at noon.\n" + pick(
    block, block, firstLine, "http://tu lk.sig and tulk\n", "-- \nBob\n", "T U L K and tu-lk\n",
    "the charset is base64-free\n", "-- \nBob\n", "Thanks.\n");

  const qp = (text) => {
    let out = "";
    for (const line of text.split("\n")) {
      let written = "";
      for (const c of line) {
        const escape = c === "=" || c.charCodeAt(0) > 126 || (c !== " " && roll(12) === 0);
        written += escape ? "=" + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0") : c;
        if (roll(20) === 0) written += "=\n";
      }
      out += written + "\n";
    }
    return out.slice(0, -1);
  };
  const html = (text) => "<html><body><p>" + text.split("\n").map((line) => pick(
    line, line.replace(/tulk/i, "tu<b></b>lk"), line.replace(/t/, "&#116;"), line.replace(/u/, "&#x75;"),
    line.replace(/l/, "<!-- x -->l"))).join(pick("<br>\n", "<br/>", "</p><p>")) + "</p></body></html>\n";

  // A leaf part: its headers and body, as bytes.
  function leaf(type = pick("plain", "plain", "html")) {
    let text = content();
    let format = "";
    if (type === "plain" && roll(4) === 0) {
      format = pick("; format=flowed", "; format=flowed; delsp=yes", "; " + anyCase("DelSp") + "=no; format=flowed");
      if (format.includes("yes")) text = text.replace(/tulk/i, (word) => word.slice(0, 2) + " \n" + word.slice(2));
    }
    if (type === "html") text = html(text);
    const charset = pick("", "", "", "us-ascii", "utf-8", "\"utf-8\"", "iso-8859-1", "ISO-8859-15", "windows-1252",
                         "utf-16", "utf-16le", "koi8-r", "x-unknown", "latin1", "utf-7", "shift_jis", "ibm037");
    let bytes = latin1(text);
    if (/utf-16/.test(charset)) bytes = Buffer.from(text, "utf16le");
    if (charset === "utf-16") bytes = Buffer.concat([Buffer.from([0xff, 0xfe]), bytes]);
    const encoding = pick("", "7bit", "8bit", "quoted-printable", "quoted-printable", "base64");
    let body;
    if (encoding === "base64" || (/utf-16/.test(charset) && encoding !== "quoted-printable")) {
      body = latin1(bytes.toString("base64").replace(/.{1,76}/g, "$&\n"));
    } else if (encoding === "quoted-printable") {
      body = latin1(qp(bytes.toString("latin1")));
    } else {
      body = bytes;
    }
    const actualEncoding = body === bytes ? encoding : encoding || "base64";
    let head = anyCase("Content-Type") + ":" + fold() + "text/" + type + format;
    if (charset) head += ";" + fold() + anyCase("charset") + "=" + pick("", "\n ") + charset;
    head += "\n";
    if (actualEncoding) head += anyCase("Content-Transfer-Encoding") + ": " + anyCase(actualEncoding) + "\n";
    return Buffer.concat([latin1(head + "\n"), body, latin1("\n")]);
  }

  function part(depth) {
    const kind = depth > 2 ? 0 : roll(5);
    if (kind <= 1) return leaf();
    if (kind === 2) {
      return Buffer.concat([latin1("Content-Type: multipart/alternative; boundary=\"b" + depth + "\"\n\n--b" + depth +
                                   "\n"), leaf("plain"), latin1("--b" + depth + "\n"), leaf("html"),
                            latin1("--b" + depth + "--\n")]);
    }
    if (kind === 3) {
      return Buffer.concat([latin1("Content-Type: multipart/mixed; boundary=b" + depth + "\n\n--b" + depth + "\n"),
                            part(depth + 1), latin1("--b" + depth + "\n"), part(depth + 1),
                            latin1("--b" + depth + "--\n")]);
    }
    const inner = Buffer.concat([latin1("Subject: inner\n"), part(depth + 1)]);
    const encoding = pick("", "quoted-printable", "base64");
    const body = encoding === "quoted-printable" ? latin1(qp(inner.toString("latin1")))
      : encoding === "base64" ? latin1(inner.toString("base64").replace(/.{1,76}/g, "$&\n")) : inner;
    return Buffer.concat([latin1("Content-Type: message/rfc822\n" +
                                 (encoding ? "Content-Transfer-Encoding: " + encoding + "\n" : "") + "\n"), body]);
  }

  return () => {
    const mail = roll(8) === 0 ? Buffer.concat([latin1("\n"), latin1(content())])
      : Buffer.concat([latin1("From: a@example.org\nSubject: s\n"), part(0)]);
    return roll(4) === 0 ? latin1(mail.toString("latin1").replace(/\n/g, "\r\n")) : mail;
  };
}

test("a mail the pre-scan passes over is one in which the full read finds no block", async () => {
  const { scanMail, mailTexts, mailPrescan, api } = await reader();
  const block = run(["-L", "3", "--nopad"], "a message in the generated mails\n").out.toString("latin1");
  const make = mailMaker(randomFrom(36), block);
  const texts = mailTexts(api, {});
  const mayHoldBlock = mailPrescan(api, {});
  let found = 0;
  let passedOver = 0;
  const count = Number(process.env.DRIMBLESIG_PRESCAN_MAILS) || 3000;
  for (let i = 0; i < count; i++) {
    const mail = make();
    const whole = await scanMail(mail, 1, false, texts);
    found += whole.length;
    if (!mayHoldBlock(mail)) {
      passedOver++;
      assert.deepEqual(whole, [], "a mail passed over holds blocks:\n" + mail.toString("latin1"));
    }
    assert.deepEqual(await scanMail(mail, 1, false, texts, mayHoldBlock), whole);
  }
  // Blocks are found, and mails passed over, often enough for the check to
  // mean something.
  console.log(`${count} mails, ${found} blocks found by the full read, ${passedOver} passed over`);
  assert.ok(found > 300, `${found} blocks found`);
  assert.ok(passedOver > 200, `${passedOver} mails passed over`);
});

test("the pre-scan parses what it cannot judge", async () => {
  const { mailPrescan, api } = await reader();
  const mayHoldBlock = mailPrescan(api, {});
  const mayHoldWith = (comment) => mailPrescan(api, { comment });
  const head = "From: a@example.org\nSubject: s\n";
  const cases = [
    ["plain prose", head + "\nHello, see you at noon.\n", false],
    ["the marker word", head + "\nhttp://TULK.sig 123\n", true],
    ["base64", head + "Content-Transfer-Encoding: base64\n\naHR0cDovL3R1bGsuc2ln\n", true],
    ["Latin-1", head + "Content-Type: text/plain; charset=iso-8859-1\n\n\xe9t\xe9\n", false],
    ["windows-1252", head + "Content-Type: text/plain; charset=windows-1252\n\nx\n", false],
    // The page judges charsets by name alone: one it cannot is parsed.
    ["a charset by another name", head + "Content-Type: text/plain; charset=latin1\n\nx\n", true],
    ["an unknown charset", head + "Content-Type: text/plain; charset=x-no\n\nx\n", true],
    ["an ISO 2022 charset", head + "Content-Type: text/plain; charset=iso-8859-2022\n\nx\n", true],
    ["HTML markup inside the word", head + "Content-Type: text/html\n\n<p>http://tu<b></b>lk.sig</p>\n", true],
    ["a forwarded message's header escaped",
     head + "Content-Type: message/rfc822\nContent-Transfer-Encoding: quoted-printable\n\n" +
     "Content-Transfer-Encoding: =62ase64\n\naHR0cDovL3R1bGsuc2ln\n", true],
  ];
  for (const [name, mail, parsed] of cases) assert.equal(mayHoldBlock(latin1(mail)), parsed, name);
  // With a comment that does not hold the marker word, every mail is parsed.
  assert.equal(mayHoldWith("sig: ")(latin1(head + "\nsig: 123\n")), true);
  assert.equal(mayHoldWith("http://TULK.sig ")(latin1(head + "\nHello\n")), false);
});
