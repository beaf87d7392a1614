// Debian's chromium, headless, driven over its DevTools protocol on a pipe:
// pages to open, scripts to run in them, real clicks, files chosen and
// dropped, and the log of every request a page made.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const chromium = process.env.DRIMBLESIG_CHROMIUM || "/usr/bin/chromium";

class Connection {
  constructor(child) {
    this.next = 1;
    this.waiting = new Map();
    this.listeners = new Set();
    this.pending = "";
    this.input = child.stdio[3];
    child.stdio[4].setEncoding("utf8");
    child.stdio[4].on("data", (data) => this.receive(data));
  }

  receive(data) {
    this.pending += data;
    for (let end; (end = this.pending.indexOf("\0")) >= 0;) {
      const message = JSON.parse(this.pending.slice(0, end));
      this.pending = this.pending.slice(end + 1);
      const waiter = this.waiting.get(message.id);
      if (waiter) {
        this.waiting.delete(message.id);
        if (message.error) waiter.reject(new Error(waiter.method + ": " + message.error.message));
        else waiter.resolve(message.result);
      } else if (message.method) {
        for (const listener of this.listeners) listener(message);
      }
    }
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.next++;
    this.input.write(JSON.stringify({ id, method, params, sessionId }) + "\0");
    return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject, method }));
  }
}

export class Page {
  constructor(connection, sessionId) {
    this.connection = connection;
    this.sessionId = sessionId;
    this.requests = [];
    this.errors = [];
    this.loaded = null;
    connection.listeners.add((message) => {
      if (message.sessionId !== sessionId) return;
      if (message.method === "Network.requestWillBeSent") this.requests.push(message.params.request.url);
      if (message.method === "Runtime.exceptionThrown") this.errors.push(message.params.exceptionDetails);
      if (message.method === "Page.loadEventFired" && this.loaded) this.loaded();
    });
  }

  send(method, params) {
    return this.connection.send(method, params, this.sessionId);
  }

  async goto(url) {
    const loaded = new Promise((resolve) => (this.loaded = resolve));
    await this.send("Page.navigate", { url });
    await loaded;
  }

  // The value of an expression, awaited where it is a promise; it must be
  // something JSON can carry.
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send("Runtime.evaluate", {
      expression, awaitPromise: true, returnByValue: true,
    });
    if (exceptionDetails) {
      throw new Error("in the page: " + (exceptionDetails.exception?.description ?? exceptionDetails.text));
    }
    return result.value;
  }

  // Waits until the expression is true, polling.
  async until(expression, seconds = 180) {
    const end = Date.now() + seconds * 1000;
    while (!(await this.evaluate(expression))) {
      if (Date.now() > end) throw new Error("timed out waiting for " + expression);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  async nodeOf(selector) {
    const { root } = await this.send("DOM.getDocument", { depth: 0 });
    const { nodeId } = await this.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    if (!nodeId) throw new Error("no element " + selector);
    return nodeId;
  }

  async chooseFiles(selector, files) {
    await this.send("DOM.setFileInputFiles", { nodeId: await this.nodeOf(selector), files });
  }

  async centre(selector) {
    return this.evaluate(`(() => {
      const box = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    })()`);
  }

  // A click as the mouse makes it, at the element's centre, which must be
  // in view.
  async click(selector) {
    await this.evaluate(`document.querySelector(${JSON.stringify(selector)}).scrollIntoView({ block: "center" })`);
    const { x, y } = await this.centre(selector);
    for (const type of ["mousePressed", "mouseReleased"]) {
      await this.send("Input.dispatchMouseEvent", { type, x, y, button: "left", clickCount: 1 });
    }
  }

  // Files dragged in from outside the page and dropped on the element.
  async dropFiles(selector, files) {
    await this.evaluate(`document.querySelector(${JSON.stringify(selector)}).scrollIntoView({ block: "center" })`);
    const { x, y } = await this.centre(selector);
    const data = { items: [], files, dragOperationsMask: 1 };
    for (const type of ["dragEnter", "dragOver", "drop"]) {
      await this.send("Input.dispatchDragEvent", { type, x, y, data });
    }
  }

  async type(text) {
    await this.send("Input.insertText", { text });
  }
}

export class Browser {
  // With extension, a folder, the browser has that unpacked extension alone.
  static async launch({ extension } = {}) {
    const profile = mkdtempSync(join(tmpdir(), "drimblesig-chromium-"));
    const child = spawn(chromium, [
      "--headless=new", "--remote-debugging-pipe", `--user-data-dir=${profile}`,
      // CI runs as root, where chromium's sandbox cannot start.
      ...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []),
      "--no-first-run", "--no-default-browser-check", "--disable-gpu",
      ...(extension ? [`--disable-extensions-except=${extension}`, `--load-extension=${extension}`]
                    : ["--disable-extensions"]),
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--disable-default-apps", "--mute-audio", "about:blank",
    ], { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
    let log = "";
    child.stderr.on("data", (data) => (log += data).length > 65536 && (log = log.slice(-32768)));
    const browser = new Browser(child, new Connection(child), profile);
    child.on("exit", (code) => {
      for (const waiter of browser.connection.waiting.values()) {
        waiter.reject(new Error(`chromium ended (${code}): ${log.slice(-2000)}`));
      }
    });
    await browser.connection.send("Target.setDiscoverTargets", { discover: false });
    return browser;
  }

  constructor(child, connection, profile) {
    this.child = child;
    this.connection = connection;
    this.profile = profile;
  }

  async newPage() {
    const { targetId } = await this.connection.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await this.connection.send("Target.attachToTarget", { targetId, flatten: true });
    const page = new Page(this.connection, sessionId);
    for (const domain of ["Page", "Runtime", "Network", "DOM"]) await page.send(domain + ".enable");
    return page;
  }

  async close() {
    const ended = new Promise((resolve) => {
      if (this.child.exitCode !== null || this.child.signalCode !== null) resolve();
      else this.child.once("exit", resolve);
    });
    this.connection.send("Browser.close").catch(() => {});
    const killer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await ended;
    clearTimeout(killer);
    rmSync(this.profile, { recursive: true, force: true, maxRetries: 5 });
  }
}
