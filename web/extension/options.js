// The options page: the sites turned always-on, each with a button that
// removes it (its permission and its content script with it).
import { sitesKey } from "./sites.js";

async function show() {
  const stored = await chrome.storage.local.get(sitesKey);
  const sites = Array.isArray(stored[sitesKey]) ? stored[sitesKey] : [];
  const list = document.getElementById("sites");
  list.replaceChildren(...sites.map((origin) => {
    const item = document.createElement("li");
    const remove = document.createElement("button");
    remove.type = "button";
    remove.textContent = "Remove";
    remove.setAttribute("aria-label", "Remove " + origin);
    remove.addEventListener("click", async () => {
      await chrome.runtime.sendMessage({ type: "remove-site", origin });
      show();
    });
    item.append(origin + " ", remove);
    return item;
  }));
  document.getElementById("none").hidden = sites.length > 0;
}

chrome.storage.onChanged.addListener(show);
show();
