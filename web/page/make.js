// The page's form that makes a block: the capacity as one types, and the
// block made in a worker once typing pauses, with a way to stop it.
import { copyText } from "./copy.js";

// Typing that pauses this long makes the block.
const pause = 250;
// The most characters of a block that the page makes; drimblesig makes
// larger ones (a block of 2000 lines of 2048 took the page seconds).
const mostCharacters = 1 << 22;

// api: the page's interface; startWorker(): a worker of the page's own.
export function wireMake(api, startWorker) {
  const $ = (id) => document.getElementById(id);
  let timer = 0;
  let worker = null;

  // An alert is said again whenever its text is set, so it is set only
  // when what it says changes.
  function say(id, text) {
    if ($(id).textContent !== text) $(id).textContent = text;
  }

  function stop() {
    clearTimeout(timer);
    if (worker) worker.terminate();
    worker = null;
    $("make-stop").hidden = true;
  }

  function options() {
    return {
      lines: Number($("lines").value || NaN),
      cols: Number($("cols").value || NaN),
      comment: $("make-comment").value,
      pad: document.querySelector('input[name="pad"]:checked').value,
      sep: $("sep").checked,
    };
  }

  // The smallest count from the one given on that makes room for size
  // bytes, the others kept; 0 when none up to most does.
  function fitting(layout, key, size, most) {
    let low = layout[key];
    let high = most;
    if (api.capacity({ ...layout, [key]: high }) < size) return 0;
    while (low < high) {
      const middle = Math.floor((low + high) / 2);
      if (api.capacity({ ...layout, [key]: middle }) >= size) high = middle;
      else low = middle + 1;
    }
    return low;
  }

  function tooLong(layout, size) {
    const lines = fitting(layout, "lines", size, 1 << 20);
    const cols = fitting(layout, "cols", size, 2048);
    const ways = [];
    if (lines) ways.push(lines + " lines (--lines " + lines + ")");
    if (cols && cols > layout.cols) ways.push(cols + " columns (--cols " + cols + ")");
    return "message too long" + (ways.length ? ": it fits in " + ways.join(" or ") + "." : ".");
  }

  // What the form allows, or the words that say why not.
  function refusal(layout, message) {
    for (const [key, name] of [["lines", "Lines"], ["cols", "Columns"]]) {
      if (!Number.isInteger(layout[key]) || layout[key] < 1) return name + " must be a whole number from 1.";
    }
    if (layout.lines * layout.cols > mostCharacters) {
      return "The page makes blocks of up to " + mostCharacters.toLocaleString("en") +
        " characters: drimblesig makes this one.";
    }
    const room = api.capacity(layout);
    const left = room - message.length;
    $("capacity").textContent = message.length + " of " + Math.max(room, 0) + " bytes used, " +
      (left >= 0 ? left + " left." : -left + " too many.");
    return left < 0 ? tooLong(layout, message.length) : "";
  }

  function make() {
    // Typing before the codec is loaded is taken up once it is.
    if (api.module === null) return;
    stop();
    const layout = options();
    const text = $("message").value;
    const message = new TextEncoder().encode(text);
    $("block").value = "";
    $("make-status").textContent = "";
    $("capacity").textContent = "";
    const refused = refusal(layout, message);
    say("make-error", refused);
    say("make-note", !refused && text && layout.pad === "random" && !/[\n\r\0]$/.test(text)
      ? "The message has no line end: it reads back with the random padding after it."
      : "");
    if (refused || !text) return;
    timer = setTimeout(() => makeInWorker(message, layout), pause);
  }

  function makeInWorker(message, layout) {
    const own = startWorker();
    worker = own;
    $("make-status").textContent = "Making the block…";
    $("make-stop").hidden = false;
    const done = (status) => {
      if (worker !== own) return false;
      stop();
      $("make-status").textContent = status;
      return true;
    };
    own.onmessage = ({ data }) => {
      if (!done("")) return;
      if (data.error) {
        say("make-error", data.error);
        return;
      }
      $("block").value = data.block;
      if (layout.cols > 2048) say("make-error", "warning: lines longer than 2048 characters cannot be decoded");
    };
    own.onerror = (event) => done("The block could not be made: " + event.message);
    own.postMessage({ module: api.module, make: { message, options: layout } }, [message.buffer]);
  }

  for (const id of ["message", "lines", "cols", "make-comment", "sep"]) $(id).addEventListener("input", make);
  for (const radio of document.querySelectorAll('input[name="pad"]')) radio.addEventListener("change", make);
  $("make-stop").addEventListener("click", () => {
    stop();
    $("make-status").textContent = "Stopped.";
  });
  $("copy").addEventListener("click", () => {
    const block = $("block").value;
    if (!block) {
      $("copy-status").textContent = "There is no block to copy.";
      return;
    }
    copyText(block, $("block")).then((status) => ($("copy-status").textContent = status));
    setTimeout(() => ($("copy-status").textContent = ""), 3000);
  });
  return make;
}
