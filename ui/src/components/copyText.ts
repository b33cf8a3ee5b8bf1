// Copies text to the clipboard, trying the native service first, then the web
// clipboard, then the old copy command on a hidden text area. True when one of
// them worked.
export async function copyText(text: string): Promise<boolean> {
  try {
    const service = await import("./clipboardService");
    await service.writeText(text);
    return true;
  } catch {
    // fall through
  }
  try {
    if (!navigator.clipboard?.writeText) throw new Error("no web clipboard");
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // fall through
  }
  return copyWithTextArea(text);
}

function copyWithTextArea(text: string): boolean {
  let area: HTMLTextAreaElement | null = null;
  try {
    area = document.createElement("textarea");
    area.value = text;
    area.readOnly = true;
    area.setAttribute("aria-hidden", "true");
    area.style.position = "fixed";
    area.style.left = "-9999px";
    area.style.top = "0";
    document.body.appendChild(area);
    area.select();
    return document.execCommand("copy");
  } catch {
    return false;
  } finally {
    area?.remove();
  }
}
