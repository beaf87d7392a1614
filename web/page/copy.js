// Text put on the clipboard, by the clipboard's interface where the page
// may use it and else by selecting a field that holds it.
export async function copyText(text, field = null) {
  try {
    await navigator.clipboard.writeText(text);
    return "Copied.";
  } catch {
    const holder = field ?? document.createElement("textarea");
    if (!field) {
      holder.value = text;
      document.body.append(holder);
    }
    holder.select();
    const copied = document.execCommand("copy");
    if (!field) holder.remove();
    return copied ? "Copied." : "The browser did not let the page copy.";
  }
}
