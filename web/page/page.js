// The page: reads the blocks of a text pasted, chosen or dropped, and makes
// a block of a message typed. Everything a block gives is put in the page
// as text, never as HTML.
import { makeDrimblesig } from "./core.js";
import { mailReader } from "./decode_mail.js";
import { looksLikeMail } from "./mail.js";
import { jsonButton, mailItem, timeLeft } from "./mail_view.js";
import { copyText } from "./copy.js";
import { wireMake } from "./make.js";

(() => {
  // The module's bytes: inside the page where it is one file, beside it
  // where it is served as several.
  function wasmSource() {
    const inline = document.getElementById("drimblesig-wasm");
    if (inline) {
      const text = atob(inline.textContent.trim());
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
      return bytes;
    }
    // Browsers fetch nothing for a page opened from a file.
    if (location.protocol === "file:") {
      return Promise.reject(new Error("page.html fetches its codec, which a browser does not allow " +
        "from a file: open index.html, which holds it, or serve this folder from a web server."));
    }
    return fetch("drimblesig.wasm").then((response) => {
      if (!response.ok) throw new Error("drimblesig.wasm: " + response.status + " " + response.statusText);
      return response.arrayBuffer();
    });
  }

  const api = makeDrimblesig(wasmSource());
  window.drimblesig = api;

  // A worker of the pool that reads stored mail: its script inside the
  // page where it is one file, a module beside it where served.
  function mailWorker() {
    const inline = document.getElementById("drimblesig-mail-worker");
    if (!inline) return new Worker("mail_worker.js", { type: "module" });
    const url = URL.createObjectURL(new Blob([inline.textContent], { type: "text/javascript" }));
    const worker = new Worker(url);
    URL.revokeObjectURL(url);
    return worker;
  }
  api.decodeMail = mailReader(api, mailWorker);
  // The worker that reads a single mail is started as a file comes near,
  // so that it is ready when the file is dropped or chosen.
  const warm = () => api.decodeMail.warm().catch(() => {});
  document.addEventListener("dragenter", warm, { once: true });
  document.getElementById("file").addEventListener("click", warm, { once: true });

  const $ = (id) => document.getElementById(id);
  // Texts below this many bytes are decoded at once on the page's thread;
  // larger ones in a worker, with a progress bar.
  const inPage = 256 * 1024;
  // A paste this long is read in a worker, as a large text file is, and
  // not laid out in the field.
  const largePaste = 1 << 20;

  // Characters that would be invisible or would reorder what follows are
  // shown as their code. drimblesig-mail's terminal output
  // (src/mail/text/escape.cc) leaves the zero-width ones, which cannot drive
  // a terminal, and escapes the line and paragraph separators too, which
  // some terminals and tools take for line ends.
  const hidden = /[\u0000-\u001f\u007f-\u009f\u061c\u200b-\u200f\u202a-\u202e\u2060-\u2069\ufeff]/gu;

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // Text with its hidden characters made visible, as nodes.
  function visibleText(text) {
    const out = document.createDocumentFragment();
    let last = 0;
    for (const match of text.matchAll(hidden)) {
      if (match.index > last) out.append(text.slice(last, match.index));
      const code = match[0].codePointAt(0).toString(16).toUpperCase().padStart(4, "0");
      out.append(element("span", "escape", "U+" + code));
      last = match.index + match[0].length;
    }
    if (last < text.length) out.append(text.slice(last));
    return out;
  }

  function hexDump(bytes) {
    const lines = [];
    for (let i = 0; i < bytes.length; i += 16) {
      const row = Array.from(bytes.subarray(i, i + 16), (b) => b.toString(16).padStart(2, "0"));
      lines.push(i.toString(16).padStart(8, "0") + "  " + row.join(" "));
    }
    return lines.join("\n");
  }

  function download(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    const link = element("a");
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function blockItem(block) {
    const item = element("li", "block");
    const where = element("p", "where", "Line " + block.line);
    if (block.quoted) where.append(" ", element("span", "badge", "quoted"));
    item.append(where);
    if (block.refused) {
      item.append(element("p", "refused", "Too large for the memory this page may use."));
      return item;
    }
    const comment = element("p", "comment", "Comment: ");
    const code = element("code");
    code.append(visibleText(block.comment));
    comment.append(code);
    const message = element("p", "message");
    const text = api.messageText(block.bytes);
    message.append(visibleText(text));
    // Nothing ends a message that ran to the block's end: what is shown
    // may be padding.
    const ended = block.bytes.some((b) => b === 10 || b === 13 || b === 0);
    const hex = element("details", "hex");
    const summary = element("summary", "", "All " + block.bytes.length + " bytes, as hex");
    const dump = element("pre");
    hex.append(summary, dump);
    hex.addEventListener("toggle", () => {
      if (hex.open && !dump.textContent) dump.textContent = hexDump(block.bytes);
    });
    const at = " of the block at line " + block.line;
    const button = (className, label, name, action) => {
      const node = element("button", className, label);
      node.type = "button";
      node.setAttribute("aria-label", name + at);
      node.addEventListener("click", action);
      return node;
    };
    const copied = element("span", "copy-status");
    copied.setAttribute("role", "status");
    const copy = (what) => () => copyText(what()).then((status) => (copied.textContent = status));
    const size = "the " + block.bytes.length + " bytes";
    const actions = element("p", "row actions");
    actions.append(
      button("copy-message", "Copy the message", "Copy the message", copy(() => text)),
      button("copy-hex", "Copy the hex", "Copy the hex", copy(() => hexDump(block.bytes))),
      button("download", "Download " + size, "Download " + size,
             () => download(block.bytes, "block-line-" + block.line + ".bin")),
      copied);
    item.append(comment, message);
    if (!ended && block.bytes.length) {
      item.append(element("p", "note", "No line end or NUL ends the message: what is shown may run into its padding."));
    }
    item.append(hex, actions);
    return item;
  }

  function showBlocks(blocks, what) {
    const list = $("blocks");
    list.replaceChildren(...blocks.map(blockItem));
    const count = blocks.length === 1 ? "1 block" : blocks.length + " blocks";
    $("read-status").textContent = what ? count + " in " + what + "." : count + ".";
  }

  function readOptions() {
    return { comment: $("read-comment").value, quoted: $("read-quoted").checked };
  }

  let worker = null;
  let mailReading = null;
  function stopWorker() {
    if (worker) worker.terminate();
    worker = null;
    if (mailReading) mailReading.abort();
    mailReading = null;
    $("progress-row").hidden = true;
  }

  // A file of stored mail, read as a stream by the pool of workers.
  function readMailFile(file) {
    stopWorker();
    const reading = new AbortController();
    mailReading = reading;
    const started = Date.now();
    $("progress").value = 0;
    $("time-left").textContent = "";
    $("progress-row").hidden = false;
    $("read-status").textContent = "Reading the mail of " + file.name + "…";
    const onProgress = ({ read, total }) => {
      if (mailReading !== reading) return;
      $("progress").value = total ? read / total : 0;
      $("time-left").textContent = timeLeft(read, total, Date.now() - started);
    };
    api.decodeMail(file, { ...readOptions(), onProgress, signal: reading.signal }).then((records) => {
      if (mailReading !== reading) return;
      mailReading = null;
      stopWorker();
      const message = (bytes) => visibleText(api.messageText(bytes));
      $("blocks").replaceChildren(...records.map((record) => mailItem(record, message)));
      const count = records.length === 1 ? "1 block" : records.length + " blocks";
      $("read-status").replaceChildren(count + " in the mail of " + file.name + ". ",
                                       jsonButton(file.name, records, download));
    }, (error) => {
      if (mailReading !== reading) return;
      mailReading = null;
      stopWorker();
      $("read-status").textContent = "The mail could not be read: " + error.message;
    });
  }

  // A worker of the page's own. The one file holds the worker's modules put
  // together as a script; served, the worker is a module beside the page.
  function startWorker() {
    const inline = document.getElementById("drimblesig-worker");
    const url = inline
      ? URL.createObjectURL(new Blob([inline.textContent], { type: "text/javascript" }))
      : "worker.js";
    const own = new Worker(url, { type: inline ? "classic" : "module" });
    if (inline) URL.revokeObjectURL(url);
    return own;
  }

  // A large text goes to a worker of its own, which is ended when it is
  // done or stopped, and takes its memory with it.
  function decodeInWorker(bytes, what) {
    stopWorker();
    const own = startWorker();
    worker = own;
    $("progress").value = 0;
    $("progress-row").hidden = false;
    $("read-status").textContent = "Reading " + what + "…";
    own.onmessage = (event) => {
      if (worker !== own) return;
      const data = event.data;
      if (data.total) {
        $("progress").value = data.done / data.total;
        return;
      }
      stopWorker();
      if (data.error) {
        $("read-status").textContent = "The blocks could not be read: " + data.error;
      } else {
        showBlocks(data.blocks, what);
      }
    };
    own.onerror = (event) => {
      if (worker !== own) return;
      stopWorker();
      $("read-status").textContent = "The blocks could not be read: " + event.message;
    };
    own.postMessage({ module: api.module, bytes, options: readOptions() }, [bytes.buffer]);
  }

  function decode(input, what) {
    api.ready.then(() => decodeNow(input, what), () => {});
  }

  function decodeNow(input, what) {
    const size = typeof input === "string" ? input.length : input.byteLength;
    if (size >= inPage) {
      const bytes = typeof input === "string" ? api.textBytes(input).slice() : input;
      decodeInWorker(bytes, what);
      return;
    }
    stopWorker();
    try {
      showBlocks(api.decode(input, readOptions()), what);
    } catch (error) {
      $("read-status").textContent = "The blocks could not be read: " + error.message;
    }
  }

  let lastFile = null;
  let lastPaste = null;
  // A file is read as stored mail where its first bytes say it is mail,
  // else as text.
  function decodeFile(file) {
    lastFile = file;
    lastPaste = null;
    file.slice(0, 4096).arrayBuffer()
      .then((head) => {
        if (looksLikeMail(new Uint8Array(head))) return api.ready.then(() => readMailFile(file));
        return file.arrayBuffer().then((buffer) => decode(new Uint8Array(buffer), file.name));
      })
      .catch((error) => ($("read-status").textContent = file.name + ": " + error.message));
  }

  function decodePaste(text) {
    lastFile = null;
    lastPaste = text;
    const bytes = new TextEncoder().encode(text);
    decode(bytes, "the pasted text (" + (bytes.length / (1 << 20)).toFixed(1) + " MB)");
  }

  function decodeAgain() {
    if (lastPaste !== null && !$("text").value) decodePaste(lastPaste);
    else if (lastFile && !$("text").value) decodeFile(lastFile);
    else decode($("text").value, "");
  }

  function wireRead() {
    $("text").addEventListener("input", () => {
      lastFile = null;
      lastPaste = null;
      decode($("text").value, "");
    });
    $("text").addEventListener("paste", (event) => {
      const text = event.clipboardData?.getData("text/plain") ?? "";
      if (text.length < largePaste) return;
      event.preventDefault();
      $("text").value = "";
      decodePaste(text);
    });
    $("file").addEventListener("change", () => {
      const file = $("file").files[0];
      if (file) {
        $("text").value = "";
        decodeFile(file);
      }
    });
    $("read-comment").addEventListener("change", decodeAgain);
    $("read-quoted").addEventListener("change", decodeAgain);
    $("cancel").addEventListener("click", () => {
      stopWorker();
      $("read-status").textContent = "Stopped.";
    });
    // A file dropped anywhere on the page is read.
    const zone = $("read");
    document.addEventListener("dragover", (event) => {
      event.preventDefault();
      zone.classList.add("dropping");
    });
    document.addEventListener("dragleave", (event) => {
      if (!event.relatedTarget) zone.classList.remove("dropping");
    });
    document.addEventListener("drop", (event) => {
      event.preventDefault();
      zone.classList.remove("dropping");
      const file = event.dataTransfer.files[0];
      if (file) {
        $("text").value = "";
        decodeFile(file);
      }
    });
  }

  // What the page says where its scripts do not run.
  $("read-status").textContent = "";
  wireRead();
  const make = wireMake(api, startWorker);
  api.ready.then(
    () => {
      document.body.classList.add("ready");
      make();
      if ($("text").value) decode($("text").value, "");
      else if ($("file").files[0]) decodeFile($("file").files[0]);
    },
    (error) => ($("read-status").textContent = "The codec could not be loaded: " + error.message),
  );
})();
