// The page: reads the blocks of a text pasted, chosen or dropped, and makes
// a block of a message typed. Everything a block gives is put in the page
// as text, never as HTML.
"use strict";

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
    return fetch("drimblesig.wasm").then((response) => response.arrayBuffer());
  }

  const api = makeDrimblesig(wasmSource());
  window.drimblesig = api;

  const $ = (id) => document.getElementById(id);
  // Texts below this many bytes are decoded at once on the page's thread;
  // larger ones in a worker, with a progress bar.
  const inPage = 256 * 1024;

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
    message.append(visibleText(api.messageText(block.bytes)));
    const hex = element("details", "hex");
    const summary = element("summary", "", "All " + block.bytes.length + " bytes, as hex");
    const dump = element("pre");
    hex.append(summary, dump);
    hex.addEventListener("toggle", () => {
      if (hex.open && !dump.textContent) dump.textContent = hexDump(block.bytes);
    });
    const save = element("button", "", "Download the " + block.bytes.length + " bytes");
    save.type = "button";
    save.addEventListener("click", () => download(block.bytes, "block-line-" + block.line + ".bin"));
    item.append(comment, message, hex, save);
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
  function stopWorker() {
    if (worker) worker.terminate();
    worker = null;
    $("progress-row").hidden = true;
  }

  // A large text goes to a worker of its own, which is ended when it is
  // done or stopped, and takes its memory with it.
  function decodeInWorker(bytes, what) {
    stopWorker();
    const inline = document.getElementById("drimblesig-worker");
    const url = inline
      ? URL.createObjectURL(new Blob([$("drimblesig-core").textContent, inline.textContent],
                                     { type: "text/javascript" }))
      : "worker.js";
    const own = new Worker(url);
    if (inline) URL.revokeObjectURL(url);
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
  function decodeFile(file) {
    lastFile = file;
    file.arrayBuffer().then(
      (buffer) => decode(new Uint8Array(buffer), file.name),
      (error) => ($("read-status").textContent = file.name + ": " + error.message),
    );
  }

  function decodeAgain() {
    if (lastFile && !$("text").value) decodeFile(lastFile);
    else decode($("text").value, "");
  }

  function wireRead() {
    $("text").addEventListener("input", () => {
      lastFile = null;
      decode($("text").value, "");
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
    const zone = $("read");
    zone.addEventListener("dragover", (event) => {
      event.preventDefault();
      zone.classList.add("dropping");
    });
    zone.addEventListener("dragleave", () => zone.classList.remove("dropping"));
    zone.addEventListener("drop", (event) => {
      event.preventDefault();
      zone.classList.remove("dropping");
      const file = event.dataTransfer.files[0];
      if (file) {
        $("text").value = "";
        decodeFile(file);
      }
    });
  }

  function makeOptions() {
    return {
      lines: Number($("lines").value),
      cols: Number($("cols").value),
      comment: $("make-comment").value,
      pad: document.querySelector('input[name="pad"]:checked').value,
      sep: $("sep").checked,
    };
  }

  // The smallest count from the one given on that makes room for size
  // bytes, the others kept; 0 when none up to most does.
  function fitting(options, key, size, most) {
    let low = options[key];
    let high = most;
    if (api.capacity({ ...options, [key]: high }) < size) return 0;
    while (low < high) {
      const middle = Math.floor((low + high) / 2);
      if (api.capacity({ ...options, [key]: middle }) >= size) high = middle;
      else low = middle + 1;
    }
    return low;
  }

  function tooLong(options, size) {
    const lines = fitting(options, "lines", size, 1 << 20);
    const cols = fitting(options, "cols", size, 2048);
    const ways = [];
    if (lines) ways.push(lines + " lines (--lines " + lines + ")");
    if (cols && cols > options.cols) ways.push(cols + " columns (--cols " + cols + ")");
    return "message too long" + (ways.length ? ": it fits in " + ways.join(" or ") + "." : ".");
  }

  function make() {
    const options = makeOptions();
    const message = new TextEncoder().encode($("message").value);
    const error = $("make-error");
    error.textContent = "";
    $("block").value = "";
    if (!Number.isInteger(options.lines) || !Number.isInteger(options.cols)) {
      error.textContent = "invalid number";
      return;
    }
    const room = api.capacity(options);
    const left = room - message.length;
    $("capacity").textContent = message.length + " of " + Math.max(room, 0) + " bytes used, " +
      (left >= 0 ? left + " left." : -left + " too many.");
    if (left < 0) {
      error.textContent = tooLong(options, message.length);
      return;
    }
    try {
      $("block").value = api.encode(message, options);
      if (options.cols > 2048) {
        error.textContent = "warning: lines longer than 2048 characters cannot be decoded";
      }
    } catch (failure) {
      error.textContent = failure.message;
    }
  }

  function wireMake() {
    for (const id of ["message", "lines", "cols", "make-comment", "sep"]) {
      $(id).addEventListener("input", make);
    }
    for (const radio of document.querySelectorAll('input[name="pad"]')) {
      radio.addEventListener("change", make);
    }
    $("copy").addEventListener("click", async () => {
      const block = $("block");
      try {
        await navigator.clipboard.writeText(block.value);
      } catch {
        block.select();
        document.execCommand("copy");
      }
      $("copy-status").textContent = "Copied.";
      setTimeout(() => ($("copy-status").textContent = ""), 3000);
    });
  }

  wireRead();
  wireMake();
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
