// The mail reader: stored mail (a message, an mbox, either gzipped) read as
// drimblesig-mail reads it. Mails are cut at their "From " lines, each is
// parsed by postal-mime, its parts walked and their text searched by the
// codec. Which parts are searched, the dedupe of an alternative and the
// HTML rule come from mail_rules.json, which the mail program follows too.
import PostalMime from "../vendor/postal-mime/dist/esm/postal-mime.js";
import addressParser from "../vendor/postal-mime/dist/esm/address-parser.js";
import { decodeWords } from "../vendor/postal-mime/dist/esm/decode-strings.js";
import { Parser } from "../vendor/htmlparser2/dist/Parser.js";
import rules from "../../src/codec/mail_rules.json";

// drimblesig-mail's defaults: --max-part-size and --max-depth.
export const mailLimits = Object.freeze({ maxPartSize: 64 << 20, maxDepth: 32 });
// Of one mail, at most this much is read, as the mail program reads it.
const mailCap = Math.min(mailLimits.maxPartSize, 1 << 30);

const fromLine = [0x46, 0x72, 0x6f, 0x6d, 0x20]; // "From "

function startsWith(bytes, at, word) {
  if (bytes.length - at < word.length) return false;
  for (let i = 0; i < word.length; i++) if (bytes[at + i] !== word[i]) return false;
  return true;
}

// What the first bytes of a file say it holds, as the mail program decides.
export function contentOf(head) {
  if (head.length >= 2 && head[0] === 0x1f && head[1] === 0x8b) return "gzip";
  return startsWith(head, 0, fromLine) ? "mbox" : "message";
}

// Fields that a stored message has among its first, and a text that
// begins with a line such as "Note: ..." has not.
const mailFields = /^(from|to|cc|date|subject|message-id|mime-version|received|return-path|delivered-to|content-type|reply-to|sender|x-[!-9;-~]+)$/i;

// Whether a file that the page is given is mail, not text to read as it
// stands: gzip, an mbox, or a message whose first lines (of head, its
// first bytes) are header fields, one of them a field of mail.
export function looksLikeMail(head) {
  if (contentOf(head) !== "message") return true;
  const lines = new TextDecoder("latin1").decode(head).split("\n");
  if (lines.length > 1) lines.pop(); // it may be cut short
  let known = false;
  for (const [index, raw] of lines.entries()) {
    const line = raw.replace(/\r$/, "");
    if (line === "") return known;
    if (index > 0 && /^[ \t]/.test(line)) continue;
    const field = /^([!-9;-~]+):/.exec(line);
    if (!field) return false;
    known ||= mailFields.test(field[1]);
  }
  return known;
}

function joined(chunks, length) {
  if (chunks.length === 1 && chunks[0].length === length) return chunks[0];
  const out = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk.subarray(0, length - at), at);
    at += Math.min(chunk.length, length - at);
    if (at === length) break;
  }
  return out;
}

// Cuts a text that comes in pieces into its mails, as they end: an mbox's
// at each line that begins with "From ", else the text as one message. Of
// a mail larger than the cap only its start is kept; one message larger
// than the cap ends there. ended(bytes, number, inMbox) for each.
export class MailCutter {
  constructor(ended, cap = mailCap) {
    this.ended = ended;
    this.cap = cap;
    this.head = null; // the first bytes, until they tell what the text is
    this.mbox = null;
    this.chunks = [];
    this.kept = 0; // bytes of the mail in chunks, at most the cap
    this.length = 0; // of the whole mail
    this.number = 0;
    this.cutOff = false;
    this.tail = new Uint8Array(0); // the last bytes before the piece, up to five
  }

  take(piece) {
    if (this.mbox === null) {
      const head = this.head ? joined([this.head, piece], this.head.length + piece.length) : piece;
      if (head.length < fromLine.length) {
        this.head = head.slice();
        return;
      }
      this.head = null;
      this.mbox = startsWith(head, 0, fromLine);
      piece = head;
    }
    if (!this.mbox) {
      this.add(piece);
      return;
    }
    // A "From " line whose line feed or first bytes came in the pieces
    // before this one, which the tail holds.
    let from = 0;
    const tail = this.tail;
    const seam = joined([tail, piece.subarray(0, fromLine.length)], tail.length + Math.min(piece.length, fromLine.length));
    for (let i = seam.indexOf(10); i >= 0 && i < tail.length; i = seam.indexOf(10, i + 1)) {
      if (!startsWith(seam, i + 1, fromLine)) continue;
      const begun = tail.length - (i + 1);
      this.unadd(begun);
      this.end();
      this.add(tail.subarray(i + 1));
      break;
    }
    for (let at = piece.indexOf(10); at >= 0; at = piece.indexOf(10, at + 1)) {
      if (startsWith(piece, at + 1, fromLine)) {
        this.add(piece.subarray(from, at + 1));
        this.end();
        from = at + 1;
      }
    }
    this.add(piece.subarray(from));
    this.tail = piece.length >= fromLine.length
      ? piece.slice(piece.length - fromLine.length)
      : joined([tail, piece], tail.length + piece.length).slice(-fromLine.length);
  }

  finish() {
    if (this.mbox === null) {
      this.mbox = false;
      if (this.head) this.add(this.head);
    }
    this.end();
  }

  add(bytes) {
    if (this.cutOff || bytes.length === 0) return;
    this.length += bytes.length;
    const room = this.cap - this.kept;
    if (room > 0) {
      const kept = bytes.subarray(0, room).slice();
      this.chunks.push(kept);
      this.kept += kept.length;
    }
    if (!this.mbox && this.length > this.cap) {
      this.end();
      this.cutOff = true;
    }
  }

  // Gives back the last count bytes added: they begin the next mail. Of
  // those, only the ones below the cap were kept.
  unadd(given) {
    let count = this.kept - Math.min(this.kept, this.length - given);
    this.length -= given;
    while (count > 0 && this.chunks.length) {
      const last = this.chunks[this.chunks.length - 1];
      const drop = Math.min(count, last.length);
      this.chunks[this.chunks.length - 1] = last.subarray(0, last.length - drop);
      if (drop === last.length) this.chunks.pop();
      this.kept -= drop;
      count -= drop;
    }
  }

  end() {
    if (this.cutOff) return;
    const length = this.length;
    const bytes = joined(this.chunks, this.kept);
    this.chunks = [];
    this.kept = 0;
    this.length = 0;
    this.ended(bytes, ++this.number, this.mbox, length);
  }
}

// The mail without the "From " line that begins it in an mbox.
function withoutFromLine(bytes) {
  const end = bytes.indexOf(10);
  return end < 0 ? bytes.subarray(bytes.length) : bytes.subarray(end + 1);
}

// Charsets whose ASCII characters keep their bytes are read as they
// stand, as the mail program does; others are converted to UTF-8, and one
// no decoder knows is read as it stands.
const asciiProbe = new Uint8Array(Array.from({ length: 95 }, (_, i) => 32 + i).concat([10, 13, 9]));
const charsetKinds = new Map();
function charsetKind(charset) {
  const name = String(charset).trim().toLowerCase();
  if (!charsetKinds.has(name)) {
    let kind = "unknown";
    if (name.includes("2022") || name.startsWith("utf-7") || name.includes("unicode-1-1-utf-7")) {
      kind = name.includes("utf-7") ? "unknown" : "other";
    }
    if (kind === "unknown" && !name.includes("utf-7")) {
      try {
        const text = new TextDecoder(name).decode(asciiProbe);
        kind = text === String.fromCharCode(...asciiProbe) ? "ascii" : "other";
      } catch {
        kind = "unknown";
      }
    }
    if (name.includes("2022")) kind = "other";
    if (charsetKinds.size < 256) charsetKinds.set(name, kind);
    return kind;
  }
  return charsetKinds.get(name);
}

const utf8 = new TextEncoder();

// The bytes of a text part as the mail program searches them: HTML is
// converted from any charset but UTF-8 and ASCII, other text only from one
// whose ASCII characters have other bytes.
function partBytes(content, charset, html) {
  if (!charset) return content;
  const name = charset.trim().toLowerCase();
  if (rules.utf8OrAsciiCharsets.includes(name)) return content;
  const kind = charsetKind(name);
  if (kind === "unknown" || (kind === "ascii" && !html)) return content;
  return utf8.encode(new TextDecoder(name).decode(content));
}

const blockElements = new Set(rules.htmlBlockElements);
const hiddenElements = new Set(rules.htmlHiddenElements);
const cellElements = new Set(rules.htmlCellElements);
const blanks = /[ \t\n\r\f]/;

// The text of an HTML document as a reader sees it, by the rule the mail
// program follows: tags dropped, entities decoded, blanks collapsed outside
// the preformatted element, a line break at the line break element and
// around block elements, no-break spaces as blanks, nothing of the hidden
// elements.
export function htmlText(html) {
  let out = "";
  let hidden = 0;
  let pre = 0;
  let pendingBlank = false;
  const atLineStart = () => out.length === 0 || out.endsWith("\n");
  const boundary = () => {
    if (!atLineStart()) out += "\n";
    pendingBlank = false;
  };
  const parser = new Parser({
    onopentagname(name) {
      if (hiddenElements.has(name)) hidden++;
      if (name === rules.htmlLineBreakElement) {
        if (hidden === 0) {
          out += "\n";
          pendingBlank = false;
        }
        return;
      }
      if (name === rules.htmlPreformattedElement) pre++;
      if (cellElements.has(name)) pendingBlank = true;
      if (hidden === 0 && blockElements.has(name)) boundary();
    },
    onclosetag(name) {
      if (hiddenElements.has(name)) hidden = Math.max(0, hidden - 1);
      if (name === rules.htmlPreformattedElement) pre = Math.max(0, pre - 1);
      if (hidden === 0 && blockElements.has(name)) boundary();
    },
    ontext(chars) {
      if (hidden > 0) return;
      if (pre > 0) {
        out += chars;
        return;
      }
      for (const piece of chars.split(/([ \t\n\r\f]+)/)) {
        if (piece === "") continue;
        if (blanks.test(piece[0])) {
          pendingBlank = true;
          continue;
        }
        if (pendingBlank && !atLineStart()) out += " ";
        pendingBlank = false;
        out += piece.replace(/\u00a0/g, " ");
      }
    },
  }, { decodeEntities: true, lowerCaseTags: true });
  parser.write(html);
  parser.end();
  return out;
}

function headerValue(node, key) {
  const header = node.headers.find((entry) => entry.key === key);
  return header ? header.value : null;
}

// An address list as the mail program writes it: each "Name <address>",
// a name with specials in quotes.
function addressText(list) {
  return list.map((entry) => {
    if (entry.group) return (entry.name ? entry.name + ": " : "") + addressText(entry.group) + ";";
    if (!entry.name) return entry.address ?? "";
    const name = /[()<>\[\]:;@\\,."]/.test(entry.name)
      ? '"' + entry.name.replace(/["\\]/g, "\\$&") + '"'
      : entry.name;
    return entry.address ? `${name} <${entry.address}>` : name;
  }).join(", ");
}

function headersOf(root) {
  const headers = { message_id: null, from: null, date: null, subject: null };
  if (!root) return headers;
  const id = headerValue(root, "message-id");
  if (id !== null) headers.message_id = id.trim().replace(/^<(.*)>$/s, "$1");
  const subject = headerValue(root, "subject");
  if (subject !== null) headers.subject = decodeWords(subject);
  const date = headerValue(root, "date");
  if (date !== null) headers.date = date.trim();
  // The first author and how many more, as the mail program gives it: a
  // mail may have thousands of From lines, and every block repeats it.
  const from = headerValue(root, "from");
  if (from !== null) {
    const list = addressParser(from);
    const first = list.length > 0 ? addressText(list.slice(0, 1)) : "";
    headers.from = (first || from.trim()) + (list.length > 1 ? ` and ${list.length - 1} more` : "");
  }
  return headers;
}

// The blocks of one mail: every text part searched in order; texts does
// the codec's work on a part's text (mailTexts in decode_mail.js).
class Walk {
  constructor(texts) {
    this.texts = texts;
    this.blocks = [];
  }

  async body(node, prefix, depth) {
    if (node.contentType.multipart) return this.multipart(node, prefix, depth);
    return this.part(node, join(prefix, 1), depth);
  }

  async multipart(node, prefix, depth) {
    if (depth > mailLimits.maxDepth) return;
    const first = this.blocks.length;
    for (let i = 0; i < node.childNodes.length; i++) {
      await this.part(node.childNodes[i], join(prefix, i + 1), depth + 1);
    }
    if (node.contentType.parsed.value === rules.alternativeType) this.dropHtmlRepeats(first);
  }

  // In an alternative, a block of an HTML part that another part holds too
  // is the same block shown twice.
  dropHtmlRepeats(first) {
    const plain = new Set();
    const key = (block) => block.bytes.join(",");
    for (const block of this.blocks.slice(first)) {
      if (block.content_type !== rules.htmlType) plain.add(key(block));
    }
    const kept = this.blocks.slice(first)
      .filter((block) => block.content_type !== rules.htmlType || !plain.has(key(block)));
    this.blocks.splice(first, this.blocks.length - first, ...kept);
  }

  async part(node, path, depth) {
    if (depth > mailLimits.maxDepth) return;
    if (node.contentType.multipart) return this.multipart(node, path, depth);
    const type = node.contentType.parsed.value;
    if (type === "message/rfc822") {
      // A forwarded message without headers is still read: its text is
      // after the blank line that ends them, as for the mail program.
      const inner = await parsed(bytesOf(node.content), false);
      if (inner) await this.body(inner, path, depth + 1);
      return;
    }
    // A Content-Type that names no type and subtype cannot be parsed: it
    // is read as the default, as mail readers do.
    const [media, subtype] = /^[^/\s]+\/[^/\s]+$/.test(type) ? type.split("/") : ["text", "plain"];
    if (media !== rules.searchedMediaType) return;
    const contentType = media + "/" + subtype;
    const html = contentType === rules.htmlType;
    const params = node.contentType.parsed.params;
    let bytes = partBytes(bytesOf(node.content), params.charset, html);
    if (bytes.length > mailLimits.maxPartSize) {
      bytes = bytes.subarray(0, bytes.lastIndexOf(10, mailLimits.maxPartSize - 1) + 1);
    }
    if (html) {
      bytes = utf8.encode(htmlText(new TextDecoder().decode(bytes)));
    } else if (contentType === rules.flowedType && /^flowed$/i.test(params.format ?? "")) {
      bytes = this.texts.unflowed(bytes, /^yes$/i.test(params.delsp ?? ""));
    }
    for (const found of this.texts.find(bytes)) {
      if (found.refused) continue;
      this.blocks.push({ part: path, content_type: contentType, line: found.line,
                         quoted: found.quoted, bytes: found.bytes });
    }
  }
}

// A part's content, which the parser gives as an ArrayBuffer.
function bytesOf(content) {
  if (!content) return new Uint8Array(0);
  return content instanceof Uint8Array ? content : new Uint8Array(content);
}


function join(prefix, index) {
  return prefix ? prefix + "." + index : String(index);
}

// postal-mime's parser for the tree of parts alone: of what it does once
// the parts are read, the root keeps only the parse of each forwarded
// message, which may fail on postal-mime's limits as it did. The text and
// the list of addresses and attachments that it would make of the root's
// parts are left out: the walk below reads the parts themselves, and in a
// worker making those took a sixth of the time of reading an mbox.
class PartsParser extends PostalMime {
  async collectNode(node) {
    if (!node.contentType.multipart && this.isInlineMessageRfc822(node) &&
        this.rfc822NestingDepth < this.limits.maxRfc822NestingDepth) {
      await this.collectSubMessage(node);
    }
    for (const child of node.childNodes) await this.collectNode(child);
  }

  renderTextContent() {}

  buildMessage() {
    return null;
  }

  encodeAttachments() {}
}

// Whether the walk below reads the content of a part of this type that is
// no multipart: a text part, a message, and a part of a type it cannot
// parse, read as text. Others are not decoded, a tenth of the time of an
// mbox of base64 attachments.
function contentRead(type) {
  const [media] = /^[^/\s]+\/[^/\s]+$/.test(type) ? type.split("/") : ["text"];
  return media === rules.searchedMediaType || media === "message";
}

// The root node of a parsed message, or null where it cannot be parsed or,
// where headersNeeded, has no headers.
async function parsed(bytes, headersNeeded = true) {
  const parser = new PartsParser({ attachmentEncoding: "arraybuffer", keepContent: contentRead });
  try {
    await parser.parse(bytes);
  } catch {
    return null;
  }
  return !headersNeeded || parser.root.headers.length > 0 ? parser.root : null;
}

function plainNode(bytes) {
  return { contentType: { multipart: false, parsed: { value: "text/plain", params: {} } },
           content: bytes, childNodes: [], headers: [] };
}

// The records of one mail, numbered number in its source, as drimblesig-mail
// --json writes them (with bytes for data). texts: the codec's work on a
// part's text, as the options ask (mailTexts); mayHoldBlock(raw): false where the raw
// bytes show that the mail holds none, so it is not parsed.
export async function scanMail(raw, number, inMbox, texts, mayHoldBlock = null) {
  const body = inMbox ? withoutFromLine(raw) : raw;
  if (body.length === 0) return [];
  if (mayHoldBlock && !mayHoldBlock(body)) return [];
  let root = await parsed(body);
  const walk = new Walk(texts);
  await walk.body(root ?? plainNode(body), "", 1);
  if (walk.blocks.length === 0) return [];
  const headers = headersOf(root);
  return walk.blocks.map((block) => ({
    mail: number, ...headers, part: block.part, content_type: block.content_type,
    line: block.line, quoted: block.quoted, bytes: block.bytes,
  }));
}

// A ReadableStream of the bytes of input: a Uint8Array, a Blob or a stream.
function streamOf(input) {
  if (input instanceof Uint8Array) return new Blob([input]).stream();
  if (typeof Blob !== "undefined" && input instanceof Blob) return input.stream();
  if (input && typeof input.getReader === "function") return input;
  throw new TypeError("a Uint8Array, a Blob or a ReadableStream of bytes is needed");
}

// The stream as it comes, gunzipped where it starts with gzip's magic
// bytes; counted.read: the bytes of the stream taken so far.
async function* piecesOf(stream, signal, counted) {
  const reader = stream.getReader();
  let first = await reader.read();
  while (!first.done && first.value.length < 2) {
    const next = await reader.read();
    if (next.done) break;
    first = { done: false,
              value: joined([first.value, next.value], first.value.length + next.value.length) };
  }
  if (!first.done) counted.read += first.value.length;
  const rest = new ReadableStream({
    start(controller) {
      if (!first.done) controller.enqueue(first.value);
    },
    async pull(controller) {
      const { done, value } = await reader.read();
      if (done) {
        controller.close();
        return;
      }
      counted.read += value.length;
      controller.enqueue(value);
    },
    cancel(reason) {
      return reader.cancel(reason);
    },
  });
  const gzip = !first.done && contentOf(first.value) === "gzip";
  const source = gzip ? rest.pipeThrough(new DecompressionStream("gzip")) : rest;
  const pieces = source.getReader();
  try {
    for (;;) {
      if (signal?.aborted) throw signal.reason ?? new DOMException("stopped", "AbortError");
      const { done, value } = await pieces.read();
      if (done) return;
      yield value;
    }
  } finally {
    pieces.cancel().catch(() => {});
  }
}

// Reads the mails of input in turn: consume(bytes, number, inMbox) for each,
// awaited, so that no more of the input is read than the consumer takes;
// progress(read) after each piece, in bytes of the input.
export async function forEachMail(input, signal, consume, progress) {
  const mails = [];
  const cutter = new MailCutter((bytes, number, inMbox) => mails.push({ bytes, number, inMbox }));
  const counted = { read: 0 };
  const drain = async () => {
    while (mails.length) {
      const mail = mails.shift();
      await consume(mail.bytes, mail.number, mail.inMbox);
    }
  };
  for await (const piece of piecesOf(streamOf(input), signal, counted)) {
    cutter.take(piece);
    await drain();
    if (progress) progress(counted.read);
  }
  cutter.finish();
  await drain();
}

// Where mails begin in bytes: the offsets of each "From " that follows a
// line feed, from the line feed at offset from on, that begins before
// offset to.
function mailStarts(bytes, from, to) {
  const starts = [];
  for (let at = bytes.indexOf(10, from); at >= 0 && at + 1 < to; at = bytes.indexOf(10, at + 1)) {
    if (startsWith(bytes, at + 1, fromLine)) starts.push(at + 1);
  }
  return starts;
}

// Of an mbox in blob, the mails that begin in its bytes [start, end): at
// 0, and at each "From " that follows a line feed. Pieces that meet end to
// end, each read so, give every mail of the mbox once, whole and in order:
// the bytes that MailCutter gives for it. consume(bytes, index) is awaited
// for each, index counting from 1 within the piece; the last may run on
// past end, and is read on to its end, in reads of firstRead bytes, then
// twice as many, up to 1 MiB. Gives how many mails begin there.
export async function forEachMailBegunIn(blob, start, end, consume, cap = mailCap, firstRead = 16 << 10) {
  // The byte before start tells whether a mail begins at start, and the
  // bytes after end whether one begins just before it.
  const base = Math.max(0, start - 1);
  const bytes = new Uint8Array(await blob.slice(base, Math.min(blob.size, end + fromLine.length - 1)).arrayBuffer());
  const starts = (start === 0 ? [0] : []).concat(mailStarts(bytes, 0, end - base));
  for (let i = 0; i + 1 < starts.length; i++) {
    await consume(bytes.subarray(starts[i], Math.min(starts[i + 1], starts[i] + cap)), i + 1);
  }
  if (starts.length === 0) return 0;
  const last = starts[starts.length - 1];
  await consume(await mailRunningOn(blob, bytes.subarray(last, end - base), end, cap, firstRead), starts.length);
  return starts.length;
}

// The mail that begins with begun, whose bytes go on in blob from at, up
// to the next "From " line or the end; of a mail larger than the cap, its
// start.
async function mailRunningOn(blob, begun, at, cap, firstRead) {
  const kept = [begun.subarray(0, cap)];
  let length = kept[0].length;
  for (let step = firstRead; at < blob.size; step = Math.max(step, Math.min(2 * step, 1 << 20))) {
    // From the byte before at, which may be the line feed of a "From " line
    // at at, to the bytes after the step that a "From " line in it needs.
    const bytes = new Uint8Array(await blob.slice(at - 1, Math.min(blob.size, at + step + fromLine.length - 1))
      .arrayBuffer());
    const ends = Math.min(bytes.length, step + 1);
    const next = mailStarts(bytes, 0, ends);
    const taken = bytes.subarray(1, next.length ? next[0] : ends);
    if (length < cap) {
      kept.push(taken.subarray(0, cap - length));
      length += kept[kept.length - 1].length;
    }
    if (next.length) break;
    at += taken.length;
  }
  return joined(kept, length);
}

// The size of the input where it is known, for progress.
export function sizeOf(input) {
  if (input instanceof Uint8Array) return input.length;
  if (typeof Blob !== "undefined" && input instanceof Blob) return input.size;
  return null;
}
