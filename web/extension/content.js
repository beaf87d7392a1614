// Reads the text that a web page shows, line by line as a person sees it,
// has the extension's background find the blocks in it, and puts a box
// under each block in a closed shadow root. Injected into each frame of a
// tab when the person asks (scan.js follows it), or on every page of a site
// turned always-on (watch.js follows it). It runs in the extension's own
// world: the page sees neither its functions nor its boxes' insides.
"use strict";

if (!globalThis.drimblesigContent) {
  globalThis.drimblesigContent = (() => {
    // Elements whose text is not shown as text, or not shown at all.
    const skipped = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "TEMPLATE", "HEAD", "TITLE", "TEXTAREA",
                             "INPUT", "SELECT", "OPTION", "BUTTON", "IFRAME", "FRAME", "OBJECT",
                             "EMBED", "SVG", "CANVAS", "VIDEO", "AUDIO", "MATH", "IMG"]);
    const hostTag = "drimblesig-box";
    // The main thread is handed back after this long at most, so that a
    // long page is read in pieces between which the page stays responsive.
    const slice = 8;
    // Mutations are let settle this long before the page is read again.
    const settle = 150;

    const hosts = new Map(); // block key -> host element of its box
    let scanning = null;
    let again = false;

    const yieldToPage = () => new Promise((resolve) => setTimeout(resolve, 0));

    function preserves(style) {
      const collapse = style.whiteSpaceCollapse;
      if (collapse) return { spaces: collapse === "preserve" || collapse === "break-spaces",
                             breaks: collapse !== "collapse" };
      const ws = style.whiteSpace;
      return { spaces: ws === "pre" || ws === "pre-wrap" || ws === "break-spaces",
               breaks: ws !== "normal" && ws !== "nowrap" };
    }

    // The lines of the document's text: each with its text, "> " once for
    // each blockquote it stands in, and the place where it ends, after which
    // a box may go.
    async function readLines(root) {
      const lines = [];
      let current = "";
      let currentDepth = 0;
      let currentEnd = null;
      let depth = 0;
      const flush = (end) => {
        lines.push({ text: "> ".repeat(currentDepth) + current, end: currentEnd ?? end });
        current = "";
        currentEnd = null;
      };
      const endBlock = (end) => { if (current !== "") flush(end); };
      const blankLine = (end) => {
        endBlock(end);
        if (lines.length && lines[lines.length - 1].text.replace(/[> ]/g, "") !== "") {
          currentDepth = depth;
          flush(end);
        }
      };
      const add = (text, end) => {
        if (text === "") return;
        if (current === "") currentDepth = depth;
        current += text;
        currentEnd = end;
      };
      const addText = (node, keep) => {
        const data = node.data.replace(/\u00a0/g, " ");
        if (!keep.breaks) {
          add(data.replace(/[ \t\n\r\f]+/g, " ").replace(/^ /, current.endsWith(" ") || current === "" ? "" : " "),
              { node, offset: data.length });
          return;
        }
        let from = 0;
        for (let at; (at = data.indexOf("\n", from)) >= 0; from = at + 1) {
          const piece = data.slice(from, at);
          add(keep.spaces ? piece : piece.replace(/[ \t\r\f]+/g, " "), { node, offset: at });
          if (current === "") currentDepth = depth;
          flush({ node, offset: at + 1 });
        }
        const rest = data.slice(from);
        add(keep.spaces ? rest : rest.replace(/[ \t\r\f]+/g, " "), { node, offset: data.length });
      };

      let deadline = performance.now() + slice;
      // Each entry: an element being read, whether it is a block, its
      // white-space rules.
      const stack = [];
      let keep = { spaces: false, breaks: false };
      let node = root;
      const enter = (element) => {
        if (skipped.has(element.tagName.toUpperCase()) || element.localName === hostTag) return false;
        if (element.isContentEditable) return false;
        const style = getComputedStyle(element);
        if (style.display === "none" || style.visibility === "hidden" || style.visibility === "collapse") {
          // A visible child of an invisible parent is still shown.
          if (style.display === "none") return false;
        }
        const block = !style.display.startsWith("inline") && style.display !== "contents" &&
                      style.display !== "ruby" && style.display !== "none";
        if (element.localName === "br") {
          if (current === "") currentDepth = depth;
          flush({ after: element });
          return false;
        }
        // A margin of half a line or more is a blank line to the eye.
        const gap = (margin) => block && parseFloat(margin) >= parseFloat(style.fontSize) / 2;
        if (gap(style.marginTop)) blankLine({ after: element });
        else if (block) endBlock({ after: element });
        const quote = element.localName === "blockquote";
        if (quote) depth++;
        stack.push({ element, block, quote, keep, gap: gap(style.marginBottom), hidden:
                     style.visibility !== "visible" });
        keep = preserves(style);
        return true;
      };
      const leave = () => {
        const top = stack.pop();
        keep = top.keep;
        if (top.gap) blankLine({ after: top.element });
        else if (top.block) endBlock({ after: top.element });
        if (top.quote) depth--;
      };
      const hiddenNow = () => stack.length && stack[stack.length - 1].hidden;

      if (!enter(root)) return lines;
      node = root.firstChild;
      while (stack.length) {
        if (node === null) {
          const left = stack[stack.length - 1].element;
          leave();
          if (left === root) break;
          node = left.nextSibling;
          continue;
        }
        if (node.nodeType === Node.TEXT_NODE) {
          if (!hiddenNow()) addText(node, keep);
          node = node.nextSibling;
        } else if (node.nodeType === Node.ELEMENT_NODE && enter(node)) {
          node = node.firstChild;
        } else {
          node = node.nextSibling;
        }
        if (performance.now() > deadline) {
          await yieldToPage();
          deadline = performance.now() + slice;
          // The page may have taken the node out meanwhile: read it again.
          if (node && !root.contains(node)) throw new Changed();
        }
      }
      endBlock({ after: root.lastChild ?? root });
      return lines;
    }

    class Changed extends Error {}
    const changed = Symbol("changed");

    // A line's length as the codec compares it: without its quote marks
    // and the blanks and tabs around it.
    function bareLength(text) {
      return text.replace(/^(?:[ \t]*>)*/, "").replace(/^[ \t]+|[ \t]+$/g, "").length;
    }

    // The index of a block's last line: the lines after its first that
    // have the first's length are in it.
    function lastLineOf(lines, first) {
      const length = bareLength(lines[first].text);
      let last = first;
      while (last + 1 < lines.length && bareLength(lines[last + 1].text) === length) last++;
      return last;
    }

    // The text with every line end, as UTF-8 bytes.
    function textOf(lines) {
      return lines.map((line) => line.text).join("\n") + "\n";
    }

    function decodeInBackground(text) {
      return chrome.runtime.sendMessage({ type: "decode", text });
    }

    function fromBase64(text) {
      return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    }

    // The message: the bytes up to the first line end or NUL as UTF-8,
    // invalid sequences as U+FFFD.
    function messageOf(bytes) {
      let end = 0;
      while (end < bytes.length && bytes[end] !== 10 && bytes[end] !== 13 && bytes[end] !== 0) end++;
      return new TextDecoder("utf-8").decode(bytes.subarray(0, end));
    }

    // Characters that would be invisible or would reorder what follows are
    // shown as their code, as the page shows them.
    const hiddenCharacters = /[\u0000-\u001f\u007f-\u009f\u061c\u200b-\u200f\u2028-\u202e\u2060-\u2069\ufeff]/gu;

    // The message as nodes of text: its hidden characters as escapes.
    function shownMessage(bytes) {
      const text = messageOf(bytes);
      const out = document.createDocumentFragment();
      let last = 0;
      for (const match of text.matchAll(hiddenCharacters)) {
        if (match.index > last) out.append(text.slice(last, match.index));
        const code = match[0].codePointAt(0).toString(16).toUpperCase().padStart(4, "0");
        const escape = document.createElement("span");
        escape.className = "escape";
        escape.textContent = "U+" + code;
        out.append(escape);
        last = match.index + match[0].length;
      }
      if (last < text.length) out.append(text.slice(last));
      return out;
    }

    function hexOf(bytes) {
      const rows = [];
      for (let i = 0; i < bytes.length; i += 16) {
        rows.push(Array.from(bytes.subarray(i, i + 16), (b) => b.toString(16).padStart(2, "0")).join(" "));
      }
      return rows.join("\n");
    }

    // Whether the page is dark where the box goes: the colour behind it.
    function darkAt(element) {
      for (let e = element; e && e.nodeType === Node.ELEMENT_NODE; e = e.parentElement) {
        const match = getComputedStyle(e).backgroundColor.match(/[\d.]+/g);
        if (!match) continue;
        const [r, g, b, a = 1] = match.map(Number);
        if (a === 0) continue;
        return 0.2126 * r + 0.7152 * g + 0.0722 * b < 128;
      }
      return matchMedia("(prefers-color-scheme: dark)").matches;
    }

    const css = `
      :host { all: initial; display: block; margin: 0.4em 0; }
      .box { font: 13px/1.4 system-ui, sans-serif; border: 1px solid #8a8f98; border-radius: 4px;
             padding: 0.4em 0.6em; background: #f4f6f8; color: #1b1e22; max-width: 60em;
             white-space: normal; }
      .box.dark { background: #23272e; color: #e6e8eb; border-color: #5c6370; }
      .label { font-weight: 600; margin-right: 0.4em; }
      .message { white-space: pre-wrap; overflow-wrap: anywhere; }
      .escape { font-family: ui-monospace, monospace; font-size: 0.9em; border: 1px solid currentColor;
                border-radius: 2px; padding: 0 0.15em; margin: 0 0.1em; }
      .comment { opacity: 0.8; font-size: 12px; overflow-wrap: anywhere; }
      button { font: inherit; font-size: 12px; margin: 0.3em 0.4em 0 0; padding: 0.1em 0.6em;
               color: inherit; background: transparent; border: 1px solid currentColor; border-radius: 3px;
               cursor: pointer; }
      button:focus-visible { outline: 2px solid #3d7be0; outline-offset: 1px; }
      pre { font: 12px/1.3 ui-monospace, monospace; margin: 0.4em 0 0; white-space: pre; overflow-x: auto; }
    `;

    // One style sheet for every box, where the browser lets a content
    // script share one; a style element in each box elsewhere.
    let sheet = null;
    function styleShadow(shadow) {
      try {
        if (!sheet) {
          sheet = new CSSStyleSheet();
          sheet.replaceSync(css);
        }
        shadow.adoptedStyleSheets = [sheet];
        return;
      } catch {
        sheet = null;
      }
      const style = document.createElement("style");
      style.textContent = css;
      shadow.append(style);
    }

    function element(root, tag, className, text) {
      const e = root.ownerDocument.createElement(tag);
      if (className) e.className = className;
      if (text !== undefined) e.textContent = text;
      return e;
    }

    // The box of a block, in a closed shadow root on a host of its own.
    function makeBox(block, dark) {
      const host = document.createElement(hostTag);
      const shadow = host.attachShadow({ mode: "closed" });
      const message = shownMessage(block.bytes);
      const box = element(host, "div", dark ? "box dark" : "box");
      box.setAttribute("role", "group");
      box.setAttribute("aria-label", "drimblesig block" + (block.quoted ? ", quoted" : ""));
      const line = element(host, "div", "message");
      line.append(element(host, "span", "label", block.quoted ? "Quoted message:" : "Message:"),
                  element(host, "span", "text"));
      line.lastChild.append(message);
      const comment = element(host, "div", "comment", "Comment: " + block.comment);
      const copy = element(host, "button", "copy", "Copy message");
      copy.type = "button";
      const hexButton = element(host, "button", "show-hex", "Show bytes as hex");
      hexButton.type = "button";
      hexButton.setAttribute("aria-expanded", "false");
      const hex = element(host, "pre", "hex", hexOf(block.bytes));
      hex.hidden = true;
      hex.setAttribute("aria-label", block.bytes.length + " decoded bytes as hex");
      hexButton.addEventListener("click", () => {
        hex.hidden = !hex.hidden;
        hexButton.setAttribute("aria-expanded", String(!hex.hidden));
        hexButton.textContent = hex.hidden ? "Show bytes as hex" : "Hide bytes";
      });
      copy.addEventListener("click", async () => {
        try {
          await navigator.clipboard.writeText(messageOf(block.bytes));
          copy.textContent = "Copied";
        } catch {
          copy.textContent = "Could not copy";
        }
        setTimeout(() => (copy.textContent = "Copy message"), 1500);
      });
      box.append(line, comment, copy, hexButton, hex);
      styleShadow(shadow);
      shadow.append(box);
      return host;
    }

    function place(end, host) {
      if (end.after) {
        end.after.after(host);
        return;
      }
      const { node, offset } = end;
      if (offset < node.length) node.splitText(offset);
      node.after(host);
    }

    function keyOf(lines, first, last, index) {
      return index + "\n" + lines.slice(first, last + 1).map((l) => l.text).join("\n");
    }

    async function scanOnce() {
      const root = document.body;
      if (!root || document.designMode === "on" || root.isContentEditable) return report(0);
      let lines;
      try {
        lines = await readLines(root);
      } catch (error) {
        if (error instanceof Changed) return changed;
        throw error;
      }
      const reply = await decodeInBackground(textOf(lines));
      if (!reply || !Array.isArray(reply.blocks)) return report(0);
      const kept = new Set();
      const seen = new Map();
      const pending = [];
      for (const found of reply.blocks) {
        const first = found.line - 1;
        if (!(first >= 0 && first < lines.length)) continue;
        const last = lastLineOf(lines, first);
        const base = keyOf(lines, first, last, 0);
        const index = seen.get(base) ?? 0;
        seen.set(base, index + 1);
        const key = keyOf(lines, first, last, index) + "\n" + found.bytes;
        kept.add(key);
        const old = hosts.get(key);
        if (!old || !old.isConnected) pending.push({ found, key, end: lines[last].end });
      }
      // The page's colours are all read before the first box goes in, which
      // would make the browser work the page's style out again for the next.
      let deadline = performance.now() + slice;
      const pause = async () => {
        if (performance.now() < deadline) return;
        await yieldToPage();
        deadline = performance.now() + slice;
      };
      for (const item of pending) {
        const where = item.end.after ? item.end.after.parentElement : item.end.node.parentElement;
        item.dark = where ? darkAt(where) : false;
        await pause();
      }
      for (const item of pending) {
        // What the page took out meanwhile is read again when it is back.
        if (!(item.end.after ?? item.end.node).isConnected) continue;
        const { found } = item;
        const host = makeBox({ bytes: fromBase64(found.bytes), quoted: found.quoted, comment: found.comment },
                             item.dark);
        place(item.end, host);
        hosts.set(item.key, host);
        await pause();
      }
      for (const [key, host] of hosts) {
        if (!kept.has(key)) {
          host.remove();
          hosts.delete(key);
        }
      }
      report(kept.size);
      return kept.size;
    }

    function report(count) {
      chrome.runtime.sendMessage({ type: "count", count }).catch(() => {});
      return count;
    }

    // One scan at a time; a request during one starts another after it.
    async function scan() {
      if (scanning) {
        again = true;
        return scanning;
      }
      scanning = (async () => {
        let count;
        do {
          again = false;
          count = await scanOnce();
        } while (again || count === changed);
        return count;
      })().finally(() => (scanning = null));
      return scanning;
    }

    // Mutations of the page but for the boxes themselves.
    function pageChanged(records) {
      return records.some((record) => {
        const ours = (n) => n.nodeType === Node.ELEMENT_NODE && n.localName === hostTag;
        if (record.type !== "childList") return !ours(record.target);
        const nodes = [...record.addedNodes, ...record.removedNodes];
        return nodes.length === 0 || nodes.some((n) => !ours(n));
      });
    }

    let watching = false;
    function watch() {
      if (watching) return;
      watching = true;
      let timer = 0;
      const observer = new MutationObserver((records) => {
        if (!pageChanged(records)) return;
        clearTimeout(timer);
        timer = setTimeout(scan, settle);
      });
      observer.observe(document.documentElement, { childList: true, subtree: true, characterData: true });
      scan();
    }

    return { scan, watch };
  })();
}
