// The records of decodeMail as drimblesig-mail --json writes them, one
// JSON object a line, byte for byte.

const utf8 = new TextEncoder();

// The code point of the UTF-8 sequence at bytes[at] and its length, or a
// length of 0 where the byte starts none that is valid.
function codePointAt(bytes, at) {
  const lead = bytes[at];
  if (lead < 0x80) return [lead, 1];
  const length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
  if (length === 0 || lead > 0xf4 || bytes.length - at < length) return [0, 0];
  let value = lead & (0x7f >> length);
  for (let i = 1; i < length; i++) {
    if ((bytes[at + i] & 0xc0) !== 0x80) return [0, 0];
    value = (value << 6) | (bytes[at + i] & 0x3f);
  }
  const least = [0, 0, 0x80, 0x800, 0x10000][length];
  if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return [0, 0];
  return [value, length];
}

const isControl = (c) => c < 0x20 || (c >= 0x7f && c < 0xa0);
const shortEscapes = new Map([[0x22, '\\"'], [0x5c, "\\\\"], [0x0a, "\\n"], [0x09, "\\t"], [0x0d, "\\r"]]);

// A JSON string of UTF-8 bytes: each byte that is no part of a valid
// sequence a U+FFFD, controls and the two line separators escaped.
export function jsonString(bytes) {
  if (typeof bytes === "string") bytes = utf8.encode(bytes);
  let out = '"';
  for (let at = 0; at < bytes.length;) {
    const [value, length] = codePointAt(bytes, at);
    if (length === 0) {
      out += "\ufffd";
      at++;
      continue;
    }
    if (shortEscapes.has(value)) out += shortEscapes.get(value);
    else if (isControl(value) || value === 0x2028 || value === 0x2029) {
      out += "\\u" + value.toString(16).padStart(4, "0");
    } else out += String.fromCodePoint(value);
    at += length;
  }
  return out + '"';
}

const orNull = (value) => (value === null || value === undefined ? "null" : jsonString(value));

// The bytes up to the first line end or NUL.
function firstLine(bytes) {
  let end = 0;
  while (end < bytes.length && bytes[end] !== 10 && bytes[end] !== 13 && bytes[end] !== 0) end++;
  return bytes.subarray(0, end);
}

function base64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 8192) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return btoa(text);
}

// One record's line, for the input named source.
export function jsonLine(source, record) {
  return "{\"source\":" + jsonString(source) +
    ",\"mail\":" + record.mail +
    ",\"message_id\":" + orNull(record.message_id) +
    ",\"from\":" + orNull(record.from) +
    ",\"date\":" + orNull(record.date) +
    ",\"subject\":" + orNull(record.subject) +
    ",\"part\":" + jsonString(record.part) +
    ",\"content_type\":" + jsonString(record.content_type) +
    ",\"line\":" + record.line +
    ",\"quoted\":" + (record.quoted ? "true" : "false") +
    ",\"data\":\"" + base64(record.bytes) + "\"" +
    ",\"text\":" + jsonString(firstLine(record.bytes)) + "}\n";
}

export function jsonLines(source, records) {
  return records.map((record) => jsonLine(source, record)).join("");
}
