// The page's list of the blocks found in stored mail: each with its mail's
// number, From, Date and Subject, the part and the message, as
// drimblesig-mail shows them, and the whole as its JSON Lines to download.
// Everything is put in the page as text, never as HTML.
import { jsonLines } from "./json_lines.js";

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// One block's item; message(bytes) gives the message as the page shows it,
// made visible.
export function mailItem(record, message) {
  const item = element("li", "block");
  const where = element("p", "where", "Mail " + record.mail + ", part " + record.part + " (" +
                        record.content_type + "), line " + record.line);
  if (record.quoted) where.append(" ", element("span", "badge", "quoted"));
  const headers = element("p", "headers");
  headers.append(element("span", "from", record.from ?? "-"), " | ",
                 element("span", "date", record.date ?? "-"), " | ",
                 element("span", "subject", record.subject ?? "-"));
  const text = element("p", "message");
  text.append(message(record.bytes));
  item.append(where, headers, text);
  return item;
}

// The button that downloads the records as drimblesig-mail --json writes
// them for the file named source.
export function jsonButton(source, records, download) {
  const save = element("button", "", "Download all " + records.length + " as JSON Lines");
  save.type = "button";
  save.addEventListener("click", () => {
    download(new TextEncoder().encode(jsonLines(source, records)), source + ".jsonl");
  });
  return save;
}

// "about 3 s left", from the part read and the time it took.
export function timeLeft(done, total, elapsed) {
  if (!total || done <= 0 || done >= total) return "";
  const seconds = Math.ceil((elapsed * (total - done)) / done / 1000);
  return seconds < 60 ? "about " + seconds + " s left" : "about " + Math.ceil(seconds / 60) + " min left";
}
