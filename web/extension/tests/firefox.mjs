// Debian's firefox-esr, headless, driven over WebDriver BiDi on its
// loopback port, with the unpacked extension installed by
// webExtension.install. Firefox lets no driver open an extension's own
// pages nor reach its background, so the extension goes in with the site
// 127.0.0.1 granted and its content script declared for it, as "Always on
// this site" registers it: pages of the site are read as they change.
import { spawn } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { extensionDir, shippedManifest } from "./extension.mjs";

export const firefox = process.env.DRIMBLESIG_FIREFOX || "/usr/bin/firefox-esr";

// Why Firefox cannot be driven here, or null.
export function firefoxMissing() {
  if (!existsSync(firefox)) return "firefox-esr";
  if (typeof WebSocket === "undefined") return "a node with WebSocket (node --experimental-websocket)";
  if (!extensionDir || !existsSync(join(extensionDir, "firefox/manifest.json"))) return "the built extension";
  return null;
}

function alwaysOnCopy() {
  const dir = mkdtempSync(join(tmpdir(), "drimblesig-firefox-extension-"));
  cpSync(join(extensionDir, "firefox"), dir, { recursive: true });
  const manifest = shippedManifest("firefox");
  manifest.host_permissions = ["http://127.0.0.1/*"];
  manifest.content_scripts = [{ matches: ["http://127.0.0.1/*"], js: ["content.js", "watch.js"], all_frames: true,
                                run_at: "document_idle" }];
  writeFileSync(join(dir, "manifest.json"), JSON.stringify(manifest));
  return dir;
}

export class Firefox {
  static async launch() {
    const profile = mkdtempSync(join(tmpdir(), "drimblesig-firefox-"));
    writeFileSync(join(profile, "user.js"), [
      'user_pref("browser.shell.checkDefaultBrowser", false);',
      'user_pref("datareporting.policy.dataSubmissionEnabled", false);',
      'user_pref("app.update.enabled", false);',
      'user_pref("network.dns.disablePrefetch", true);',
      'user_pref("browser.safebrowsing.malware.enabled", false);',
      'user_pref("browser.safebrowsing.phishing.enabled", false);',
    ].join("\n") + "\n");
    const child = spawn(firefox, ["--headless", "--no-remote", "--profile", profile, "--remote-debugging-port=0",
                                  "about:blank"], { stdio: ["ignore", "pipe", "pipe"] });
    let log = "";
    const port = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("firefox did not start its WebDriver BiDi: " + log)), 180000);
      const read = (data) => {
        log = (log + data).slice(-8000);
        const found = /WebDriver BiDi listening on ws:\/\/127\.0\.0\.1:(\d+)/.exec(log);
        if (found) {
          clearTimeout(timer);
          resolve(found[1]);
        }
      };
      child.stderr.on("data", read);
      child.stdout.on("data", read);
      child.on("exit", (code) => reject(new Error(`firefox ended (${code}): ${log}`)));
    });
    const socket = new WebSocket(`ws://127.0.0.1:${port}/session`);
    await new Promise((resolve, reject) => {
      socket.onopen = resolve;
      socket.onerror = () => reject(new Error("no WebDriver BiDi connection: " + log));
    });
    const self = new Firefox(child, socket, profile);
    await self.send("session.new", { capabilities: {} });
    self.extension = alwaysOnCopy();
    await self.send("webExtension.install", { extensionData: { type: "path", path: self.extension } });
    const { contexts } = await self.send("browsingContext.getTree", {});
    self.context = contexts[0].context;
    return self;
  }

  constructor(child, socket, profile) {
    this.child = child;
    this.socket = socket;
    this.profile = profile;
    this.next = 1;
    this.waiting = new Map();
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      const waiter = this.waiting.get(message.id);
      if (!waiter) return;
      this.waiting.delete(message.id);
      if (message.type === "error") waiter.reject(new Error(`${waiter.method}: ${message.error}: ${message.message}`));
      else waiter.resolve(message.result);
    };
  }

  send(method, params) {
    const id = this.next++;
    this.socket.send(JSON.stringify({ id, method, params }));
    return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject, method }));
  }

  goto(url) {
    return this.send("browsingContext.navigate", { context: this.context, url, wait: "complete" });
  }

  // The value of an expression in the page, awaited; remote values come
  // back as BiDi serialises them.
  async evaluateRemote(expression, serializationOptions = {}) {
    const result = await this.send("script.evaluate", { target: { context: this.context }, expression,
                                                        awaitPromise: true, serializationOptions });
    if (result.type === "exception") throw new Error("in the page: " + result.exceptionDetails.text);
    return result.result;
  }

  async evaluate(expression) {
    return fromRemote(await this.evaluateRemote(expression));
  }

  async until(expression, seconds = 180) {
    const end = Date.now() + seconds * 1000;
    while (!(await this.evaluate(expression))) {
      if (Date.now() > end) throw new Error("timed out waiting for " + expression);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  async callOn(sharedId, body) {
    const result = await this.send("script.callFunction", {
      target: { context: this.context }, functionDeclaration: `function () { ${body} }`,
      this: { sharedId }, awaitPromise: true,
    });
    if (result.type === "exception") throw new Error("in the page: " + result.exceptionDetails.text);
    return fromRemote(result.result);
  }

  // A click as the mouse makes it, on the element.
  async click(sharedId) {
    await this.send("input.performActions", { context: this.context, actions: [{
      type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
      actions: [{ type: "pointerMove", x: 0, y: 0, origin: { type: "element", element: { sharedId } } },
                { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }],
    }] });
  }

  // The boxes in the page and its frames' documents as they are reached
  // from it, each read through its closed shadow root, the hex shown by a
  // click on its button.
  async boxes(documentExpression = "document") {
    const hosts = await this.evaluateRemote(`[...(${documentExpression}).querySelectorAll("drimblesig-box")]`,
                                            { maxDomDepth: 0, includeShadowTree: "all" });
    const boxes = [];
    for (const host of hosts.value) {
      const shadow = host.value.shadowRoot;
      if (!shadow) throw new Error("a box without its shadow root");
      const read = () => this.callOn(shadow.sharedId, `
        const q = (s) => this.querySelector(s);
        return JSON.stringify({ mode: this.mode, pageSees: this.host.shadowRoot === null ? null : "open",
          message: q(".message .text").textContent, label: q(".box").getAttribute("aria-label"),
          hidden: q(".hex").hidden, hex: q(".hex").textContent,
          focusable: [...this.querySelectorAll("button")].every((b) => b.tabIndex === 0) });`);
      const button = await this.send("script.callFunction", {
        target: { context: this.context }, awaitPromise: true, this: { sharedId: shadow.sharedId },
        functionDeclaration: `function () { const b = this.querySelector(".show-hex");
          b.scrollIntoView({ block: "center" }); return b; }`,
      });
      await this.click(button.result.sharedId);
      const box = JSON.parse(await read());
      boxes.push({ ...box, shownAfterClick: !box.hidden });
    }
    return boxes;
  }

  async close() {
    const ended = new Promise((resolve) => {
      if (this.child.exitCode !== null || this.child.signalCode !== null) resolve();
      else this.child.once("exit", resolve);
    });
    this.send("browser.close", {}).catch(() => {});
    const killer = setTimeout(() => this.child.kill("SIGKILL"), 10000);
    await ended;
    clearTimeout(killer);
    this.socket.close();
    rmSync(this.profile, { recursive: true, force: true, maxRetries: 5 });
    rmSync(this.extension, { recursive: true, force: true });
  }
}

// A BiDi remote value of JSON's kinds as the value itself.
function fromRemote(remote) {
  switch (remote.type) {
    case "undefined":
    case "null": return null;
    case "string":
    case "number":
    case "boolean": return remote.value;
    case "array": return remote.value.map(fromRemote);
    case "object": return Object.fromEntries(remote.value.map(([key, value]) => [key, fromRemote(value)]));
    default: return remote;
  }
}
