// What the extension's tests share: the extension loaded into Debian's
// headless chromium with the site 127.0.0.1 granted, as "Always on this
// site" grants it; its background to call as the browser would; and the
// boxes it put into a page, read through their closed shadow roots.
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Browser, Page, chromium } from "../../tests/browser.mjs";

export const extensionDir = process.env.DRIMBLESIG_EXTENSION_DIR;

// Why the browser cannot run the extension here, or null.
export function browserMissing() {
  if (!extensionDir || !existsSync(join(extensionDir, "chromium/manifest.json"))) return "the built extension";
  if (!existsSync(chromium)) return "chromium";
  return null;
}

export function shippedManifest(browser) {
  return JSON.parse(readFileSync(join(extensionDir, browser, "manifest.json"), "utf8"));
}

// The unpacked extension with 127.0.0.1 granted, in a folder of its own.
function grantedCopy() {
  const dir = mkdtempSync(join(tmpdir(), "drimblesig-extension-"));
  cpSync(join(extensionDir, "chromium"), dir, { recursive: true });
  const manifest = shippedManifest("chromium");
  manifest.host_permissions = ["http://127.0.0.1/*"];
  writeFileSync(join(dir, "manifest.json"), JSON.stringify(manifest));
  return dir;
}

export class ExtensionBrowser {
  static async launch() {
    const dir = grantedCopy();
    const browser = await Browser.launch({ extension: dir });
    const self = new ExtensionBrowser(browser, dir);
    self.background = await self.attachBackground();
    return self;
  }

  constructor(browser, dir) {
    this.browser = browser;
    this.dir = dir;
  }

  // The extension's service worker, once it runs.
  async attachBackground() {
    const end = Date.now() + 60000;
    for (;;) {
      const { targetInfos } = await this.browser.connection.send("Target.getTargets");
      const worker = targetInfos.find((t) => t.type === "service_worker" && t.url.startsWith("chrome-extension://") &&
                                             t.url.endsWith("/background.js"));
      if (worker) {
        this.origin = worker.url.slice(0, worker.url.indexOf("/", "chrome-extension://".length));
        const { sessionId } = await this.browser.connection.send("Target.attachToTarget",
                                                                 { targetId: worker.targetId, flatten: true });
        const page = new Page(this.browser.connection, sessionId);
        await page.send("Runtime.enable");
        await page.until("globalThis.drimblesigHandlers !== undefined");
        return page;
      }
      if (Date.now() > end) throw new Error("the extension's service worker did not start");
      await new Promise((done) => setTimeout(done, 100));
    }
  }

  // A page whose contexts are kept, the extension's content script's
  // world among them.
  async newPage() {
    const page = await this.browser.newPage();
    page.contexts = new Map();
    this.browser.connection.listeners.add((message) => {
      if (message.sessionId !== page.sessionId) return;
      if (message.method === "Runtime.executionContextCreated") {
        page.contexts.set(message.params.context.id, message.params.context);
      }
      if (message.method === "Runtime.executionContextsCleared") page.contexts.clear();
      if (message.method === "Runtime.executionContextDestroyed") {
        page.contexts.delete(message.params.executionContextId);
      }
    });
    await page.send("Runtime.disable");
    await page.send("Runtime.enable");
    return page;
  }

  // In the background: the tab of the page, by its address.
  async tabOf(page) {
    const url = await page.evaluate("location.href");
    return this.background.evaluate(`chrome.tabs.query({}).then((tabs) =>
      tabs.find((t) => t.url === ${JSON.stringify(url)})?.id ?? null)`);
  }

  // The toolbar button, which opens the popup on the page's tab, or the
  // context menu's entry: one scan of the tab, in each frame. Gives the
  // number of blocks found: the popup's total, or the menu's for each frame.
  async press(page, how) {
    const tabId = await this.tabOf(page);
    if (tabId === null) throw new Error("no tab for the page");
    if (how === "menu") {
      return this.background.evaluate(`drimblesigHandlers.menuClicked({ menuItemId: "find-blocks" },
                                                                       { id: ${tabId} })`);
    }
    const popup = await this.openPopup(page);
    try {
      await popup.until(`/found in this tab/.test(document.getElementById("found").textContent)`, 180);
      const text = await popup.evaluate(`document.getElementById("found").textContent`);
      return [text.startsWith("No") ? 0 : Number(text.match(/^\d+/)[0])];
    } finally {
      await this.closePage(popup);
    }
  }

  // The popup, opened on the page's tab as the toolbar button opens it.
  async openPopup(page) {
    const tabId = await this.tabOf(page);
    await page.send("Page.bringToFront");
    await this.background.evaluate(`chrome.tabs.update(${tabId}, { active: true })
      .then(() => chrome.action.openPopup()).then(() => true)`);
    const popup = await this.attachPage((t) => t.url === `${this.origin}/popup.html`);
    await popup.send("Page.enable");
    await popup.send("DOM.enable");
    return popup;
  }

  async closePage(page) {
    await this.browser.connection.send("Target.closeTarget", { targetId: page.targetId }).catch(() => {});
  }

  // A target of the browser that the test did not open, once it is there.
  async attachPage(which) {
    const end = Date.now() + 60000;
    for (;;) {
      const { targetInfos } = await this.browser.connection.send("Target.getTargets");
      const target = targetInfos.find(which);
      if (target) {
        const { sessionId } = await this.browser.connection.send("Target.attachToTarget",
                                                                 { targetId: target.targetId, flatten: true });
        const page = new Page(this.browser.connection, sessionId);
        page.targetId = target.targetId;
        await page.send("Runtime.enable");
        return page;
      }
      if (Date.now() > end) throw new Error("no such target");
      await new Promise((done) => setTimeout(done, 50));
    }
  }

  async close() {
    await this.browser.close();
    rmSync(this.dir, { recursive: true, force: true });
  }
}

// The boxes in the page and its frames, in document order, each read
// through its closed shadow root: the message, the comment, the label, and
// the hex of its bytes after its button is clicked as a mouse does.
export async function boxesIn(page, { hex = true } = {}) {
  const { root } = await page.send("DOM.getDocument", { depth: -1, pierce: true });
  const hosts = [];
  const visit = (node) => {
    if (node.localName === "drimblesig-box") hosts.push(node);
    for (const child of node.children ?? []) visit(child);
    if (node.contentDocument) visit(node.contentDocument);
  };
  visit(root);
  const boxes = [];
  for (const host of hosts) {
    const shadow = host.shadowRoots?.[0];
    if (!shadow) throw new Error("a box without its shadow root");
    const { object } = await page.send("DOM.resolveNode", { backendNodeId: shadow.backendNodeId });
    const call = async (body) => (await page.send("Runtime.callFunctionOn", {
      objectId: object.objectId, functionDeclaration: `function () { ${body} }`, returnByValue: true,
      awaitPromise: true,
    })).result.value;
    const read = () => call(`
      const q = (s) => this.querySelector(s);
      const frame = this.host.ownerDocument.defaultView.frameElement;
      const button = q(".show-hex").getBoundingClientRect();
      const at = frame ? frame.getBoundingClientRect() : { x: 0, y: 0 };
      return {
        mode: this.mode, pageSees: this.host.shadowRoot === null ? null : "open",
        message: q(".message .text").textContent, comment: q(".comment").textContent,
        label: q(".box").getAttribute("aria-label"), hidden: q(".hex").hidden, hex: q(".hex").textContent,
        elements: [...this.querySelectorAll("*")].map((e) => e.localName),
        button: { x: at.x + button.x + button.width / 2, y: at.y + button.y + button.height / 2 },
        focusable: [...this.querySelectorAll("button")].every((b) => b.tabIndex === 0),
        dark: q(".box").classList.contains("dark"),
      };`);
    let box = await read();
    if (hex) {
      await call(`this.querySelector(".show-hex").scrollIntoView({ block: "center" })`);
      box = await read();
      for (const type of ["mousePressed", "mouseReleased"]) {
        await page.send("Input.dispatchMouseEvent", { type, x: box.button.x, y: box.button.y, button: "left",
                                                       clickCount: 1 });
      }
      const shown = await read();
      box = { ...box, shownAfterClick: !shown.hidden };
    }
    boxes.push(box);
  }
  return boxes;
}

// Hex as the box shows it, of bytes.
export function hexOf(bytes) {
  const rows = [];
  for (let i = 0; i < bytes.length; i += 16) rows.push([...bytes.subarray(i, i + 16)].map((b) =>
    b.toString(16).padStart(2, "0")).join(" "));
  return rows.join("\n");
}
