// A vault of plain notes spread over folders, opened in the real program
// with the bench's page script and style sheet loaded into it.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// `notes` notes spread evenly over `folders` folders "folder 0000" on.
export function writeFolders(root, notes, folders) {
  for (let f = 0; f < folders; f++) {
    const dir = join(root, `folder ${String(f).padStart(4, "0")}`);
    mkdirSync(dir, { recursive: true });
    const count = Math.floor(notes / folders) + (f < notes % folders ? 1 : 0);
    for (let i = 0; i < count; i++) writeFileSync(join(dir, `note ${i}.md`), `# Note ${f}.${i}\n`);
  }
}

// Opens the vault through the core, loads the page script and the styles,
// and lets the program's own layout take the vault in first. Answers what
// open_vault answered.
export async function openWithPage(d, vault, { pageScript, css }) {
  await d.request("POST", d.s("/timeouts"), { script: 900000 });
  const opened = await d.invoke("open_vault", { path: vault }, 890000);
  if (!opened.ok) throw new Error(`open_vault: ${opened.error ?? "timed out"}`);
  await d.exec(`const style = document.createElement("style"); style.textContent = arguments[0]; document.head.appendChild(style);`, css);
  await d.exec(`${pageScript}\nreturn true;`);
  await new Promise((r) => setTimeout(r, 2000));
  return opened.value;
}
